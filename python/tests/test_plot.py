"""Pictures of runs: python3 -m arena plot and render on a recording of the
real server, the trajectory picture's true-size bodies over the walls, and a
batch report without matplotlib."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import arena
from arena import plot
from arena.worldfile import parse_world
from test_batch_runs import PACKAGE_DIR, run_batch, write_experiment

WORLD = {"boundary": [-6, -4, 6, 4], "walls": [[0, -4, 0, -1]], "circles": [[3, 2, 0.5]], "boxes": [[-4, 1, -3, 2]]}


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    try:
        binary = arena.find_server()
    except arena.ServerError as error:
        pytest.skip(str(error))
    folder = tmp_path_factory.mktemp("recording")
    path = folder / "run.txt"
    world = folder / "world.json"
    world.write_text(json.dumps(WORLD))
    with arena.Server(binary, lockstep=True, start_after=2, record=str(path), world=str(world), script=False) as server:
        robots = [server.robot(name, timeout=20) for name in ("a", "b")]
        robots[0].set_position(-2, 0)
        robots[1].set_position(2, 0)
        for robot in robots:
            robot.set_motors(60, 50)
        arena.step_all(robots, 1)
        for _ in range(11):
            arena.step_all(robots, 1)
        for robot in robots:
            robot.close()
    return path, world


def command(*args):
    return subprocess.run(
        [sys.executable, "-m", "arena", *args], env=dict(os.environ, PYTHONPATH=PACKAGE_DIR),
        capture_output=True, timeout=120,
    )


def test_the_trajectory_picture_draws_true_size_bodies_over_the_walls(recording):
    pytest.importorskip("matplotlib")
    path, world = recording
    records = arena.read_recording(str(path))
    figure = plot.trajectory_figure(records, parse_world(world.read_text()))
    axes = figure.axes[0]
    radii = sorted({round(p.radius, 6) for p in axes.patches if hasattr(p, "radius")})
    # The bodies (start and end of both robots) and the world's disc.
    assert radii == [0.5]
    assert sum(1 for p in axes.patches if hasattr(p, "radius")) == 4 + 1
    assert axes.yaxis_inverted()
    # Two paths, then the four sides and the wall.
    assert len([line for line in axes.lines if line.get_label().startswith("robot")]) == 2
    assert sum(1 for line in axes.lines if line.get_color() == plot.WALL_GREY) == 5


@pytest.mark.parametrize("name, start", [("run.svg", b"<?xml"), ("run.png", b"\x89PNG")])
def test_plot_writes_svg_and_png(recording, tmp_path, name, start):
    pytest.importorskip("matplotlib")
    path, world = recording
    done = command("plot", str(path), "--world", str(world), "-o", str(tmp_path / name))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / name).read_bytes().startswith(start)


@pytest.mark.parametrize("name", ["run.gif", "run.mp4"])
def test_render_makes_one_frame_per_recorded_frame(recording, tmp_path, name):
    pytest.importorskip("matplotlib")
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        pytest.skip("no ffmpeg")
    path, world = recording
    done = command("render", str(path), "--world", str(world), "--fps", "10", "-o", str(tmp_path / name))
    assert done.returncode == 0, done.stderr
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0", str(tmp_path / name)],
        capture_output=True, text=True, timeout=60,
    )
    frames = len(arena.frames(arena.read_recording(str(path))))
    assert probe.stdout.strip() == f"1008,720,{frames}"


@pytest.mark.parametrize("tool", ["plot", "render"])
def test_a_bad_recording_is_one_line(tmp_path, tool):
    bad = tmp_path / "bad.txt"
    bad.write_text("1 2 x\n")
    out = "run.svg" if tool == "plot" else "run.gif"
    done = command(tool, str(bad), "-o", str(tmp_path / out))
    assert done.returncode == 1
    assert done.stderr.decode().splitlines() == [f"python3 -m arena {tool}: {bad}:1: 'x' is not a number"]
    done = command(tool, str(tmp_path / "missing.txt"), "-o", str(tmp_path / out))
    assert done.stderr.decode().splitlines() == [
        f"python3 -m arena {tool}: {tmp_path / 'missing.txt'}: No such file or directory"
    ]
    good = tmp_path / "good.txt"
    good.write_text("1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n")
    world = tmp_path / "world.json"
    world.write_text('{"walls": 3}')
    done = command(tool, str(good), "--world", str(world), "-o", str(tmp_path / out))
    assert done.returncode == 1
    assert done.stderr.decode().splitlines() == [f"python3 -m arena {tool}: {world}: $.walls: expected an array"]


def test_a_report_without_matplotlib_says_so_in_one_line(tmp_path):
    hidden = tmp_path / "hidden"
    (hidden / "matplotlib").mkdir(parents=True)
    (hidden / "matplotlib" / "__init__.py").write_text("raise ImportError('hidden for the test')\n")
    experiment = write_experiment(str(tmp_path), seeds=[1], parameters={"gain": [1]})
    done = subprocess.run(
        [sys.executable, "-m", "arena", "batch", experiment, "--out", str(tmp_path / "out"), "--no-progress"],
        env=dict(os.environ, PYTHONPATH=f"{hidden}{os.pathsep}{PACKAGE_DIR}"), capture_output=True, text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    report = (tmp_path / "out" / "report.html").read_text()
    assert "<svg" not in report and "<table>" in report
    assert report.count("No pictures: matplotlib (Debian: python3-matplotlib) is not installed.") == 1
    with_pictures = run_batch(experiment, "--out", str(tmp_path / "again"))
    assert with_pictures.returncode == 0
    page = (tmp_path / "again" / "report.html").read_text()
    # Self-contained: nothing to fetch.
    assert page.count("<svg") >= 2
    assert 'href="http' not in page and "<link" not in page and "<script" not in page and "<img" not in page
