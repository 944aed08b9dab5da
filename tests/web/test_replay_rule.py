"""The browser replay's reader rule in a real headless chromium: the page
reads a position file as the designed playback does, and as arenaweb's own
reader does for --play, record for record."""

import json
import urllib.request

import pytest

from conftest import Web, wait_until

TAIL = " 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25"


def record(frame, robot, x):
    return "%s %s %s 2 0.5 92 -8%s\n" % (frame, robot, x, TAIL)


# Files and, for each, the frames as (frame, [(id, x, red, green), ...]) and
# whether text stopped the reading.
CASES = [
    ("two frames", record(1, 0, 1) + record(1, 1, 2) + record(2, 0, 3),
     [(1, [(0, 1, 100, 200), (1, 2, 100, 200)]), (2, [(0, 3, 100, 200)])], False),
    # A record cut short keeps the numbers of the record before it.
    ("short last record", record(1, 0, 1) + "2 7",
     [(1, [(0, 1, 100, 200)]), (2, [(7, 1, 100, 200)])], False),
    # Text that is no number ends the reading; the record it cuts is kept.
    ("text ends it", record(1, 0, 1) + "2 5 inf " + record(3, 0, 1),
     [(1, [(0, 1, 100, 200)]), (2, [(5, 1, 100, 200)])], True),
    ("hexadecimal", record(1, 0, 1) + "0x10 " + TAIL,
     [(1, [(0, 1, 100, 200)]), (0, [(0, 1, 100, 200)])], True),
    # An exponent without digits is passed over: "1e+" reads as 1.
    ("bare exponent", "1e+ 4 2.5e1 2 0.5 92 -8" + TAIL + "\n",
     [(1, [(4, 25, 100, 200)])], False),
    # A frame number that goes back or repeats later starts a frame of its own.
    ("frames by change", record(2, 0, 1) + record(1, 0, 2) + record(2, 0, 3),
     [(2, [(0, 1, 100, 200)]), (1, [(0, 2, 100, 200)]), (2, [(0, 3, 100, 200)])], False),
    ("trailing white space", record(1, 0, 1) + " \n\t\n", [(1, [(0, 1, 100, 200)])], False),
]


def brief(frames):
    return [(f["frame"], [(r[0], r[4], r[1], r[2]) for r in f["robots"]]) for f in frames]


@pytest.mark.parametrize("name, text, frames, stopped", CASES, ids=[c[0] for c in CASES])
def test_the_page_and_arenaweb_read_a_position_file_alike(tmp_path, children, browser, name,
                                                          text, frames, stopped):
    path = tmp_path / "rule.txt"
    path.write_text(text)
    web = Web(tmp_path, ["--play", str(path)])
    children.append(web)
    with urllib.request.urlopen(web.url + "recording", timeout=10) as reply:
        served = json.loads(reply.read())
    browser.get(web.url)
    wait_until(lambda: browser.execute_script("return !!window.arenaweb"), what="the page")
    page = browser.execute_script(
        "const read = window.arenaweb.readRecording(arguments[0]);"
        "return {frames: read.frames, stopped: read.textAt !== null};", text)
    assert brief(page["frames"]) == frames
    assert page["stopped"] == stopped
    # Every field alike, both rounded to 32-bit floats as the page draws them.
    fround = "return JSON.stringify(arguments[0], (k, v) => typeof v === 'number' ? Math.fround(v) : v);"
    assert browser.execute_script(fround, page["frames"]) == \
        browser.execute_script(fround, served["frames"])
    assert ("warning" in served) == stopped


def test_the_field_tables_name_25_fields_each(tmp_path, children, browser):
    path = tmp_path / "one.txt"
    path.write_text(record(1, 0, 1))
    web = Web(tmp_path, ["--play", str(path)])
    children.append(web)
    browser.get(web.url)
    wait_until(lambda: browser.execute_script("return !!window.arenaweb"), what="the page")
    stream, position = browser.execute_script(
        "return [window.arenaweb.STREAM_RECORD_FIELDS, window.arenaweb.POSITION_RECORD_FIELDS];")
    assert len(stream) == len(set(stream)) == 25 and len(position) == len(set(position)) == 25
    assert stream[:7] == ["id", "red", "green", "blue", "x", "y", "heading"]
    assert position[:7] == ["frame", "id", "x", "y", "heading", "redShade", "greenShade"]
