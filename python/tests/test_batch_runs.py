"""python3 -m arena batch against the real arenasrv: the same results.csv
with one job and with several, resuming, faults kept in the results, Ctrl+C
that leaves no process behind, and the bad inputs, each with one line."""

import csv
import json
import os
import signal
import subprocess
import sys
import time
import uuid

import pytest

import arena

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.dirname(HERE)
DRIVER = os.path.join(HERE, "batchprograms", "driver.py")
HEADER = (
    "run,entry,program,scenario,seed,gain,robot,status,exit_code,alive,eliminated_tick,eliminated_by,"
    "path_length,final_x,final_y,final_heading,closest_approach"
)


@pytest.fixture(scope="module", autouse=True)
def binary():
    try:
        return arena.find_server()
    except arena.ServerError as error:
        pytest.skip(str(error))


def driver(name, *args, robots=1):
    return {"name": name, "command": [sys.executable, DRIVER, *args, "--robots", str(robots)], "robots": robots}


def write_experiment(folder, **values):
    experiment = {
        "entries": [{"name": "pair", "programs": [driver("a"), driver("b", "--gain", "{gain}", robots=2)]}],
        "scenarios": [{"name": "open", "ticks": 30}],
        "seeds": [3, 4],
        "parameters": {"gain": [0.5, 1]},
        "timeLimit": 60,
    }
    experiment.update(values)
    path = os.path.join(folder, "experiment.json")
    with open(path, "w") as file:
        json.dump(experiment, file)
    return path


def run_batch(*args, timeout=240):
    return subprocess.run(
        [sys.executable, "-m", "arena", "batch", *args, "--no-progress"],
        env=dict(os.environ, PYTHONPATH=PACKAGE_DIR), capture_output=True, text=True, timeout=timeout,
    )


def rows_of(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def descendants(pid):
    """Every process below ``pid``, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    parent = int(file.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def tagged(tag):
    """The live processes whose command line holds ``tag``, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    if tag.encode() in file.read() and alive(int(entry)):
                        found.append(int(entry))
            except OSError:
                continue
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def test_one_job_and_four_give_the_same_table_and_a_second_call_resumes(tmp_path):
    experiment = write_experiment(str(tmp_path))
    one, four = tmp_path / "one", tmp_path / "four"
    done = run_batch(experiment, "--out", str(one), "--jobs", "1")
    assert done.returncode == 0, done.stderr
    done = run_batch(experiment, "--out", str(four), "--jobs", "4")
    assert done.returncode == 0, done.stderr
    table = (one / "results.csv").read_bytes()
    assert table == (four / "results.csv").read_bytes()
    lines = table.decode().splitlines()
    assert lines[0] == HEADER
    rows = rows_of(one / "results.csv")
    # 2 seeds x 2 gains, 3 robots each; runs numbered entry, scenario, seed, then parameters.
    assert [(r["run"], r["seed"], r["gain"], r["program"], r["robot"]) for r in rows[:6]] == [
        ("1", "3", "0.5", "a", "0"), ("1", "3", "0.5", "b", "1"), ("1", "3", "0.5", "b", "2"),
        ("2", "3", "1", "a", "0"), ("2", "3", "1", "b", "1"), ("2", "3", "1", "b", "2"),
    ]
    assert len(rows) == 12 and {r["status"] for r in rows} == {"ok"}
    assert all(float(r["path_length"]) > 0 and r["closest_approach"] for r in rows)
    # The gain reaches the second program only, and the seed changes the powers.
    assert rows[0]["path_length"] == rows[3]["path_length"] and rows[1]["path_length"] != rows[4]["path_length"]
    assert rows[0]["path_length"] != rows[6]["path_length"]
    run = tmp_path / "one" / "runs" / "001"
    assert sorted(p.name for p in run.iterdir()) == [
        "a.err", "a.out", "b.err", "b.out", "done.json", "recording.txt", "run.json", "server.err", "server.out",
    ]
    assert 'robot 2 registered as "b-2"' in (run / "server.out").read_text()
    summary = json.loads((one / "summary.json").read_text())
    assert (summary["runs"], summary["ok"], summary["failed"], summary["resumed"]) == (4, 4, 0, 0)

    stamps = {p: p.stat().st_mtime_ns for p in (one / "runs").glob("*/run.json")}
    (one / "runs" / "003" / "done.json").unlink()
    done = run_batch(experiment, "--out", str(one), "--jobs", "2")
    assert done.returncode == 0, done.stderr
    again = {p: p.stat().st_mtime_ns for p in (one / "runs").glob("*/run.json")}
    assert [p.parent.name for p in stamps if stamps[p] != again[p]] == ["003"]
    assert (one / "results.csv").read_bytes() == table
    assert json.loads((one / "summary.json").read_text())["resumed"] == 3

    # A changed definition does not match its marker: every run goes again.
    write_experiment(str(tmp_path), scenarios=[{"name": "open", "ticks": 31}])
    done = run_batch(experiment, "--out", str(one), "--jobs", "4")
    assert done.returncode == 0, done.stderr
    assert json.loads((one / "summary.json").read_text())["resumed"] == 0


def test_faults_are_marked_and_the_other_runs_go_on(tmp_path):
    tag = uuid.uuid4().hex
    entries = [
        {"name": "good", "programs": [driver("a", "--tag", tag), driver("b", "--tag", tag)]},
        {"name": "crash", "programs": [driver("a", "--tag", tag), driver("b", "--fault", "crash", "--tag", tag)]},
        {"name": "fail", "programs": [driver("a", "--fault", "fail", "--tag", tag), driver("b", "--tag", tag)]},
        {"name": "hang", "programs": [driver("a", "--tag", tag), driver("b", "--fault", "hang", "--tag", tag)]},
        {"name": "early", "programs": [driver("a", "--fault", "exit", "--tag", tag), driver("b", "--tag", tag)]},
    ]
    experiment = write_experiment(str(tmp_path), entries=entries, seeds=[1], parameters={}, timeLimit=5)
    done = run_batch(experiment, "--out", str(tmp_path / "out"), "--jobs", "5")
    assert done.returncode == 1, done.stderr
    rows = {(r["entry"], r["program"]): r for r in rows_of(tmp_path / "out" / "results.csv")}
    assert rows["good", "a"]["status"] == rows["good", "b"]["status"] == "ok"
    # A program that ends well early is no fault; its robot's path stops there.
    assert rows["early", "a"]["status"] == "ok" and rows["early", "b"]["status"] == "ok"
    assert float(rows["early", "a"]["path_length"]) < float(rows["early", "b"]["path_length"])
    assert (rows["crash", "b"]["status"], rows["crash", "b"]["exit_code"]) == ("failed", str(-signal.SIGABRT))
    assert rows["crash", "a"]["status"] == "failed" and rows["crash", "a"]["exit_code"] == ""
    assert (rows["fail", "a"]["status"], rows["fail", "a"]["exit_code"]) == ("failed", "4")
    assert (rows["hang", "b"]["status"], rows["hang", "b"]["exit_code"]) == ("failed", str(-signal.SIGTERM))
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    failures = {(f["run"], f["program"]): f for f in summary["failures"]}
    assert failures[3, "a"]["stderr"][-1] == "driver: giving up on purpose"
    assert failures[3, "a"]["reason"] == "exited with code 4 before the end of the run"
    assert failures[2, "b"]["reason"] == "ended by signal SIGABRT"
    assert failures[4, "b"]["reason"] == "still running after the wall-clock limit of 5 s"
    assert (summary["ok"], summary["failed"]) == (2, 3)
    report = (tmp_path / "out" / "report.html").read_text()
    assert "giving up on purpose" in report and report.count("<svg") >= 5
    assert tagged(tag) == []


def test_ctrl_c_stops_the_batch_and_leaves_no_process(tmp_path):
    tag = uuid.uuid4().hex
    entries = [{"name": "long", "programs": [driver("a", "--tag", tag), driver("b", "--tag", tag)]}]
    experiment = write_experiment(
        str(tmp_path), entries=entries, seeds=[1, 2, 3], parameters={},
        scenarios=[{"name": "long", "ticks": 10**8}],
    )
    batch = subprocess.Popen(
        [sys.executable, "-m", "arena", "batch", experiment, "--out", str(tmp_path / "out"), "--jobs", "2",
         "--no-progress"],
        env=dict(os.environ, PYTHONPATH=PACKAGE_DIR), stderr=subprocess.PIPE, text=True,
    )
    deadline = time.monotonic() + 60
    started = []
    while time.monotonic() < deadline:
        started = descendants(batch.pid)
        if len(tagged(tag)) == 4:
            break
        time.sleep(0.1)
    started = descendants(batch.pid)
    assert len(started) >= 6  # two runs: a server and two programs each
    batch.send_signal(signal.SIGINT)
    _, errors = batch.communicate(timeout=60)
    assert batch.returncode == 130
    assert errors.strip().splitlines()[-1] == (
        "python3 -m arena batch: interrupted: the finished runs are kept; the same command resumes"
    )
    assert [pid for pid in started if alive(pid)] == []
    assert not list((tmp_path / "out" / "runs").glob("*/done.json"))
    assert (tmp_path / "out" / "results.csv").read_text().splitlines() == [HEADER.replace(",gain", "")]


def bad_world(folder):
    path = os.path.join(folder, "bad-world.json")
    with open(path, "w") as file:
        file.write('{"walls": [[0, 0, 1]]}')
    return {"scenarios": [{"name": "w", "ticks": 5, "world": path}]}


@pytest.mark.parametrize(
    "change, line",
    [
        ("{", "experiment.json: line 1, column 2: Expecting property name enclosed in double quotes"),
        ({"entries": [{"name": "e", "programs": [{"name": "a", "command": ["x"], "robot": 1}]}]},
         "experiment.json: $.entries[0].programs[0].robot: unknown key (allowed: command, name, robots)"),
        ({"entries": [{"name": "e", "programs": [{"name": "a", "command": ["x", "{speed}"]}]}]},
         "experiment.json: $.entries[0].programs[0].command: {speed} is not a parameter"),
        ({"scenarios": [{"name": "s", "ticks": 0}]},
         "experiment.json: $.scenarios[0].ticks: expected a whole number from 1 to 1000000000"),
        ({"seeds": [1, 1]}, "experiment.json: $.seeds: a seed given twice"),
        ({"entries": [{"name": "e", "programs": [{"name": "a", "command": ["./no-such-program"]}]}]},
         "experiment.json: $.entries[0].programs[0].command: program not found: {folder}/no-such-program"),
        ({"scenarios": [{"name": "w", "ticks": 5, "world": "missing.json"}]},
         "experiment.json: $.scenarios[0].world: the world file {folder}/missing.json does not read: "
         "No such file or directory"),
        (bad_world, "scenario w: {folder}/bad-world.json: $.walls[0]: expected [x1, y1, x2, y2] with two different ends"),
        ({"parameters": [{"gain": 1}]}, "experiment.json: $.parameters: expected an object"),
        ({"scenarios": [{"name": "w", "ticks": 5, "world": "{folder}/odd-world.json"}]},
         "scenario w: {folder}/odd-world.json: $.boundary: expected [xmin, ymin, xmax, ymax] with xmin < xmax, "
         "ymin < ymax"),
        ({"scenarios": [{"name": "w", "ticks": 5, "world": "{folder}/list-world.json"}]},
         "experiment.json: $.scenarios[0].world: the world file {folder}/list-world.json does not read: "
         "a world file is one JSON object"),
    ],
)
def test_bad_input_gives_one_line_and_runs_nothing(tmp_path, change, line):
    folder = str(tmp_path)
    if change == "{":
        experiment = os.path.join(folder, "experiment.json")
        with open(experiment, "w") as file:
            file.write("{")
    else:
        for name, text in (("odd-world.json", '{"boundary": "wide"}'), ("list-world.json", "[1]")):
            with open(os.path.join(folder, name), "w") as file:
                file.write(text)
        change = change(folder) if callable(change) else json.loads(json.dumps(change).replace("{folder}", folder))
        experiment = write_experiment(folder, **change)
    done = run_batch(experiment, "--out", str(tmp_path / "out"))
    assert done.returncode == 2
    assert done.stderr.splitlines() == ["python3 -m arena batch: " + line.replace("{folder}", folder)]
    assert not (tmp_path / "out").exists()


def test_an_unreachable_scheduler_is_one_line(tmp_path):
    experiment = write_experiment(str(tmp_path))
    done = run_batch(experiment, "--out", str(tmp_path / "out"), "--dask", "tcp://127.0.0.1:9")
    assert done.returncode == 1
    assert len(done.stderr.splitlines()) == 1
    assert done.stderr.startswith("python3 -m arena batch: cannot reach the Dask scheduler at tcp://127.0.0.1:9: ")


def test_a_full_disk_stops_the_batch_and_keeps_the_finished_runs(tmp_path):
    disk = tmp_path / "disk"
    disk.mkdir()
    # A small file system of its own; only root may mount one.
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=160k", "tmpfs", str(disk)], capture_output=True).returncode:
        pytest.skip("cannot mount a small tmpfs here")
    try:
        experiment = write_experiment(str(tmp_path), scenarios=[{"name": "open", "ticks": 120}])
        done = run_batch(experiment, "--out", str(disk / "out"), "--jobs", "1")
        assert done.returncode == 1
        assert len(done.stderr.splitlines()) == 1
        assert "No space left on device" in done.stderr and "cannot write" in done.stderr
        markers = sorted(p.parent.name for p in (disk / "out" / "runs").glob("*/done.json"))
        assert markers and markers[0] == "001" and len(markers) < 4
        # Every marked run is whole: its recording reads.
        for name in markers:
            records = arena.read_recording(str(disk / "out" / "runs" / name / "recording.txt"))
            assert records[-1].tick == 120
    finally:
        subprocess.run(["umount", str(disk)], check=False)


def test_the_environment_reaches_the_cpp_examples(tmp_path):
    build = os.path.join(os.path.dirname(PACKAGE_DIR), "build", "examples")
    square, avoider = os.path.join(build, "drivesquare"), os.path.join(build, "braitenberg")
    if not (os.access(square, os.X_OK) and os.access(avoider, os.X_OK)):
        pytest.skip("the C++ examples are not built in build/")
    entries = [{"name": "cpp", "programs": [
        {"name": "square", "command": [square]},
        {"name": "avoider", "command": [avoider, "--lockstep"]},
        driver("py"),
    ]}]
    scenarios = [{"name": "given", "ticks": 150, "starts": [[1, 2, 0.5], [-4, -3, 1], [6, 6, 0]]}]
    experiment = write_experiment(str(tmp_path), entries=entries, scenarios=scenarios, seeds=[1], parameters={})
    done = run_batch(experiment, "--out", str(tmp_path / "out"))
    assert done.returncode == 0, done.stderr
    run = tmp_path / "out" / "runs" / "001"
    console = (run / "server.out").read_text()
    for robot, name in enumerate(("square", "avoider", "py")):
        assert f'robot {robot} registered as "{name}"' in console
    first = {r.id: r for r in arena.read_recording(str(run / "recording.txt")) if r.frame == 1}
    # After one tick each robot is still within a few hundredths of its start place.
    for robot, (x, y, heading) in enumerate(scenarios[0]["starts"]):
        assert abs(first[robot].x - x) < 0.1 and abs(first[robot].y - y) < 0.1
        assert abs(first[robot].heading - heading) < 0.1
    # drivesquare moves and waits in lockstep through ARENA_LOCKSTEP alone: a side within 150 ticks.
    assert "corner 1:" in (run / "square.out").read_text()


def test_eliminations_come_from_the_verbose_lines(tmp_path):
    world = tmp_path / "world.json"
    world.write_text(json.dumps({"wallContact": "eliminate", "walls": [[-3, 5, 3, 5]]}))
    entries = [{"name": "meet", "programs": [driver("a", robots=3)]}]
    # Robots 0 and 1 drive at each other; robot 2 drives at the wall one unit ahead.
    scenarios = [{"name": "meet", "world": str(world), "ticks": 120,
                  "starts": [[-1.5, 0, 0], [1.5, 0, 3.14159], [0, 3.8, 1.5708]]}]
    experiment = write_experiment(str(tmp_path), entries=entries, scenarios=scenarios, seeds=[1], parameters={})
    done = run_batch(experiment, "--out", str(tmp_path / "out"))
    assert done.returncode == 0, done.stderr
    rows = rows_of(tmp_path / "out" / "results.csv")
    console = (tmp_path / "out" / "runs" / "001" / "server.out").read_text()
    assert [(r["robot"], r["alive"], r["eliminated_by"]) for r in rows] == [
        ("0", "1", ""), ("1", "0", "robot 0"), ("2", "0", "wall"),
    ]
    for row in rows[1:]:
        assert f"[tick {row['eliminated_tick']}] robot {row['robot']} eliminated by" in console
        # The last place is the one before the parking place.
        assert abs(float(row["final_x"])) < 10 and abs(float(row["final_y"])) < 10
    assert float(rows[0]["closest_approach"]) < 1.5


def test_the_score_hook_adds_columns_and_its_faults_mark_the_run(tmp_path):
    (tmp_path / "hooks.py").write_text(
        "def score(run, records):\n"
        "    if run['seed'] == 4:\n"
        "        raise RuntimeError('no score for seed 4')\n"
        "    return {'frames': len({r.frame for r in records}), 'double_gain': 2 * run['parameters']['gain'],\n"
        "            'alive': sum(r['alive'] for r in run['robots'])}\n"
    )
    experiment = write_experiment(str(tmp_path), score="hooks:score")
    done = run_batch(experiment, "--out", str(tmp_path / "out"), "--jobs", "4")
    assert done.returncode == 1
    table = (tmp_path / "out" / "results.csv").read_text()
    assert table.splitlines()[0] == HEADER + ",score_alive,score_double_gain,score_frames"
    rows = rows_of(tmp_path / "out" / "results.csv")
    assert [(r["seed"], r["status"], r["score_double_gain"], r["score_frames"]) for r in rows[::3]] == [
        ("3", "ok", "1", "30"), ("3", "ok", "2", "30"), ("4", "failed", "", ""), ("4", "failed", "", ""),
    ]
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert {f["reason"] for f in summary["failures"]} == {"score hook: no score for seed 4"}
    # A mended hook scores the stored runs without running them again.
    (tmp_path / "hooks.py").write_text("def score(run, records):\n    return {'seed': run['seed']}\n")
    stamps = sorted(p.stat().st_mtime_ns for p in (tmp_path / "out" / "runs").glob("*/run.json"))
    done = run_batch(experiment, "--out", str(tmp_path / "out"))
    assert done.returncode == 0, done.stderr
    assert sorted(p.stat().st_mtime_ns for p in (tmp_path / "out" / "runs").glob("*/run.json")) == stamps
    assert [r["score_seed"] for r in rows_of(tmp_path / "out" / "results.csv")][::3] == ["3", "3", "4", "4"]
