"""The copies of the record tables and protocol constants outside C++ (the
Python package and the browser page's decoder) against common/'s tables, as
printed by the record_tables program (ARENA_RECORD_TABLES names it). The
page's parts run in headless chromium."""

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

from arena import env, records, recording, robot  # noqa: E402

PAGE = ROOT / "web" / "page" / "arenaweb.js"


@pytest.fixture(scope="module")
def tables():
    program = os.environ.get("ARENA_RECORD_TABLES")
    assert program, "ARENA_RECORD_TABLES must name the record_tables program"
    return json.loads(subprocess.run([program], check=True, capture_output=True, text=True).stdout)


def snake(name):
    return re.sub(r"([A-Z])", lambda m: "_" + m.group(1).lower(), name)


@pytest.mark.parametrize(
    "table, python_table",
    [("stream", records.STREAM_FIELDS), ("position", records.POSITION_FIELDS)],
)
def test_the_python_tables_are_the_common_tables(tables, table, python_table):
    assert list(python_table) == [(snake(f["name"]), f["kind"]) for f in tables[table]]


def test_the_python_position_reader_reads_the_real_fields_as_floats(tables):
    # The encoders are written with their fraction but given as whole counts.
    reals = {i for i, f in enumerate(tables["position"]) if f["kind"] == "real"}
    encoders = {i for i, f in enumerate(tables["position"]) if f["name"].endswith("Encoder")}
    assert set(recording._REAL_FIELDS) == reals - encoders


def test_a_stream_record_reads_each_field_into_its_name(tables):
    # Field i holds 100 + i (the sensors' and switches' too): each value names its field.
    text = "".join(f"{100 + i};" for i in range(tables["streamFieldCount"])) + "$"
    record = records.parse_robot_record(text)._asdict()
    sensors = record.pop("sensors")
    for i, field in enumerate(tables["stream"]):
        name = snake(field["name"])
        if name.startswith("sensor"):
            assert sensors[int(name[6:]) - 1] == 100 + i, name
        elif name in ("led", "start_button"):
            assert record[name] is True, name
        else:
            assert record[name] == 100 + i, name


def test_the_python_constants_are_the_protocol_constants(tables):
    assert records.FIELD_COUNT == tables["streamFieldCount"] == tables["positionFieldCount"]
    assert len(records.STREAM_FIELDS) == tables["streamFieldCount"]
    assert env.PARKING == tables["parkingSpot"]
    assert robot.MAX_STEP_TICKS == tables["maxStepTicks"]


def page_function(name):
    """The source of one function of the page, found by matching braces."""
    text = PAGE.read_text(encoding="utf-8")
    start = text.index(f"function {name}(")
    depth = 0
    for at in range(text.index("{", start), len(text)):
        depth += {"{": 1, "}": -1}.get(text[at], 0)
        if depth == 0:
            return text[start : at + 1]
    raise AssertionError(f"{name} has no end")


def page_constants():
    """The page's two field lists and the index maps built from them."""
    text = PAGE.read_text(encoding="utf-8")
    start = text.index("const STREAM_RECORD_FIELDS")
    end = text.index("const TRAIL_POINTS")
    return text[start:end]


@pytest.fixture(scope="module")
def page_engine():
    """Runs a script of the page's parts in headless chromium; the value of
    its last statement, `return X`, comes back."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    yield lambda script: driver.execute_script(script)
    driver.quit()


@pytest.mark.parametrize(
    "table, constant", [("stream", "STREAM_RECORD_FIELDS"), ("position", "POSITION_RECORD_FIELDS")]
)
def test_the_page_names_the_fields_as_the_table_does(tables, page_engine, table, constant):
    text = PAGE.read_text(encoding="utf-8")
    fields = re.search(rf"const {constant} = (\[.*?\]);", text, re.S)
    assert fields, f"the page's field list {constant} was not found"
    assert page_engine(f"return {fields.group(1)};") == [f["name"] for f in tables[table]]


def test_the_page_turns_a_file_record_into_the_stream_record(tables, page_engine):
    # File value i holds 100 + i, so each stream field shows where it came from.
    source = page_constants() + page_function("truncInt") + page_function("streamRecordFromFile")
    count = tables["positionFieldCount"]
    page = page_engine(
        source + f"return streamRecordFromFile(Array.from({{length: {count}}}, (_, i) => 100 + i));"
    )
    position = {f["name"]: 100 + i for i, f in enumerate(tables["position"])}
    derived = {"red": 192 - position["redShade"], "green": 192 - position["greenShade"],
               "blue": 255, "startButton": 0}  # fmt: skip
    expected = [derived.get(f["name"], position.get(f["name"])) for f in tables["stream"]]
    assert page == expected
