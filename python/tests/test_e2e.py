"""The package against the real arenasrv, started by arena.Server on free
ports in a temporary directory: registration, lockstep stepping, state,
the viewer stream, recordings, bounded runs, timeouts and lost connections,
and the environment's reproducibility."""

import os
import subprocess

import pytest

import arena


@pytest.fixture(scope="module")
def binary():
    # Given explicitly, the server must be there; otherwise a tree without a
    # build skips these tests.
    if os.environ.get("ARENA_SERVER"):
        return arena.find_server()
    try:
        return arena.find_server()
    except arena.ServerError as error:
        pytest.skip(str(error))


@pytest.fixture
def lockstep(binary):
    with arena.Server(binary, lockstep=True, start_after=1) as server:
        yield server


@pytest.mark.parametrize("language, listening", [
    ("", "Cekam na nove spojeni...\n"),
    ("en", "arenasrv: waiting for a connection\n"),
])
def test_the_server_starts_in_either_language(binary, monkeypatch, language, listening):
    monkeypatch.setenv("ARENA_LANG", language)
    with arena.Server(binary) as server, server.robot("Lang") as robot:
        assert robot.get_my_id() == 0
        assert server.output.count(listening) >= 2, server.output


def test_the_server_runs_on_free_ports_and_robots_register_in_order(binary):
    with arena.Server(binary) as server:
        assert server.robot_port not in (0, 1111) and server.viewer_port not in (0, 2222)
        assert f"arenasrv: robots on port {server.robot_port}, viewers on port {server.viewer_port}" in server.output
        with server.robot("first", timeout=20) as first, server.robot("second", timeout=20) as second:
            assert (first.get_my_id(), second.get_my_id()) == (0, 1)
            assert first.am_i_alive() and second.am_i_alive()
        assert server.running
        workdir = server.cwd
        assert os.path.isdir(workdir)
    assert server.returncode == 0
    assert not os.path.exists(workdir)


def test_lockstep_steps_count_ticks_and_the_state_follows_the_motors(lockstep):
    with lockstep.robot(timeout=20) as robot:
        assert robot.step() == 1
        assert robot.step(3) == 4
        robot.set_color(10, 20, 30)
        robot.set_motors(127, 127)
        assert robot.step(10) == 14
        state = robot.get_state()
        assert (state.id, state.red, state.green, state.blue) == (0, 10, 20, 30)
        assert (state.left_power, state.right_power) == (127, 127)
        assert state.x > 1.0 and state.y == 0.0 and state.heading == 0.0
        assert state.left_encoder == robot.read_left_encoder() > 1000
        assert robot.get_state(0) == state
        assert robot.get_state(7) is None


def test_lockstep_motion_gives_the_same_counts_on_every_run(binary):
    counts = []
    for _ in range(2):
        with arena.Server(binary, lockstep=True) as server, server.robot(timeout=20, lockstep=True) as robot:
            robot.go_straight(2000, 60)
            robot.turn(135, arena.TURN_IN_PLACE)
            counts.append((robot.read_left_encoder(), robot.read_right_encoder(), robot.get_state()))
    assert counts[0] == counts[1]
    left, right, _ = counts[0]
    assert right - left > 1500


def test_the_viewer_sees_the_registered_robots(lockstep):
    with lockstep.robot("a", timeout=20) as a, lockstep.robot("b", timeout=20) as b:
        a.set_color(255, 0, 0)
        b.set_position(5, -2.5)
        with lockstep.viewer(timeout=20) as viewer:
            # About twenty snapshots a second: a generous deadline of snapshots.
            for count, snapshot in enumerate(viewer):
                if [r.id for r in snapshot] == [0, 1] and snapshot[0].red == 255 and snapshot[1].x == 5.0:
                    break
                assert count < 2000, f"the robots never showed as set: {snapshot}"
        assert snapshot[1].y == -2.5


def test_a_bounded_run_answers_the_last_step_then_closes(binary, tmp_path):
    record = tmp_path / "run.txt"
    with arena.Server(binary, lockstep=True, ticks=6, record=record) as server:
        with server.robot(timeout=20) as robot:
            robot.set_motors(100, 60)
            assert robot.step(4) == 4
            state = robot.get_state()
            assert robot.step(5) == 6
            with pytest.raises(arena.ConnectionLost):
                robot.get_my_id()
        assert server.wait(20) == 0
    records = arena.read_recording(record)
    assert [(r.frame, r.id, r.tick) for r in records] == [(n, 0, n) for n in range(1, 7)]
    fourth = records[3]
    assert abs(fourth.x - state.x) < 1e-4 and abs(fourth.heading - state.heading) < 1e-4
    assert (fourth.left_power, fourth.right_power, fourth.left_encoder) == (100, 60, state.left_encoder)


def test_the_script_flags_reach_the_server(binary, tmp_path):
    with arena.Server(binary, script=tmp_path / "anim.ms", verbose=True) as server:
        with server.robot("named", timeout=20):
            pass
        assert server.wait_for_output("named")
    assert (tmp_path / "anim.ms").exists()
    with arena.Server(binary, script=False, cwd=tmp_path / "..") as server:
        assert "--no-script" in server.command
        assert not os.path.exists(os.path.join(server.cwd, "outputSimulation.ms"))


def test_a_step_that_waits_for_a_missing_robot_times_out(binary):
    with arena.Server(binary, lockstep=True, start_after=2) as server:
        robot = server.robot(timeout=0.5)
        with pytest.raises(arena.Timeout):
            robot.step()
        assert not robot.connected
        with pytest.raises(arena.ConnectionLost):
            robot.step()


def test_a_server_that_stops_loses_the_connection(binary):
    server = arena.Server(binary)
    robot = server.robot(timeout=20)
    assert robot.get_my_id() == 0
    assert server.close() == 0
    with pytest.raises(arena.ConnectionLost):
        robot.get_my_id()
        robot.get_my_id()
    robot.close()


def test_a_server_left_open_is_stopped_when_the_program_ends(binary):
    program = (
        "import arena, sys\n"
        f"server = arena.Server({binary!r})\n"
        "print(server.pid, flush=True)\n"
    )
    done = subprocess.run(
        ["/usr/bin/python3", "-c", program],
        env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    pid = int(done.stdout)
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


def test_no_binary_and_bad_flags_raise_server_error(binary, tmp_path):
    with pytest.raises(arena.ServerError, match="not an executable"):
        arena.Server(tmp_path / "missing")
    with pytest.raises(arena.ServerError, match="exit code 2 .*--ticks: 'abc'"):
        arena.Server(binary, args=["--ticks", "abc"])


def test_the_package_finds_the_server_from_the_environment(binary, monkeypatch, tmp_path):
    monkeypatch.setenv("ARENA_SERVER", binary)
    assert arena.find_server() == binary
    monkeypatch.setenv("ARENA_SERVER", str(tmp_path / "nothing"))
    with pytest.raises(arena.ServerError, match="ARENA_SERVER"):
        arena.find_server()


def plain(observation):
    # Tuples of floats, whether or not gymnasium (and with it numpy) is there.
    if hasattr(observation, "tolist"):
        return tuple(tuple(row) for row in observation.tolist())
    return observation


def episode(env, seed, actions):
    observations = [plain(env.reset(seed=seed)[0])]
    total = 0.0
    for action in actions:
        observation, reward, terminated, truncated, _ = env.step(action)
        observations.append(plain(observation))
        total += reward
        if terminated or truncated:
            break
    return observations, total


ACTIONS = [[(127, 100), (60, -60), (-127, 127)][(k % 3) :] + [(127, 100), (60, -60), (-127, 127)][: (k % 3)] for k in range(40)]


def test_a_lockstep_episode_gives_the_same_observations_twice(binary):
    with arena.ArenaEnv(3, server_binary=binary, max_steps=100) as env:
        first, total = episode(env, 11, ACTIONS)
        second, again = episode(env, 11, ACTIONS)
        other, _ = episode(env, 12, ACTIONS)
        assert env.observation_shape == (3, 12)
    assert first == second and total == again
    assert first[0] != other[0]
    with arena.ArenaEnv(3, server_binary=binary, max_steps=100) as env:
        assert episode(env, 11, ACTIONS)[0] == first
    # The robots moved, start at least 2 apart, and see each other.
    start, end = first[0], first[-1]
    assert all(row[7] == 1.0 for row in start)
    assert all(row[8] >= 2.0 and row[10] >= 2.0 for row in start)
    assert start[0][0] != end[0][0] and end[0][5] > 0


def test_the_environment_observes_in_its_documented_order(binary):
    with arena.ArenaEnv(2, server_binary=binary, goal=(30.0, 0.0)) as env:
        with pytest.raises(RuntimeError, match="reset"):
            env.step([(0, 0), (0, 0)])
        observation, info = env.reset(options={"starts": [(0.0, 0.0, 0.0), (0.0, 3.0, 1.5)]})
        assert plain(observation) == (
            (0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 3.0, 1.5707963705062866),
            (0.0, 3.0, 1.5, 0.0, 0.0, 0.0, 0.0, 1.0, 3.0, -3.070796251296997),
        )
        assert info["ids"] == [0, 1] and info["tick"] == 1
        observation, reward, terminated, truncated, info = env.step([(127, 127), (0, 0)])
        observation = plain(observation)
        assert observation[0][0] > 0 and observation[0][3] > 0 and observation[0][5] > 0
        assert reward == pytest.approx(observation[0][0], abs=1e-5)
        assert (terminated, truncated, info["tick"]) == (False, False, 2)


def test_an_eliminated_robot_ends_the_episode_with_its_penalty(binary):
    with arena.ArenaEnv(2, server_binary=binary) as env:
        env.reset(options={"starts": [(0.0, 0.0, 0.0), (2.0, 0.0, 3.14159)]})
        for _ in range(50):
            observation, reward, terminated, truncated, info = env.step([(0, 0), (127, 127)])
            observation = plain(observation)
            if not info["alive"][1]:
                break
        # Robot 0 is never eliminated; robot 1, driven into it, is.
        assert info["alive"] == [True, False] and observation[1][7] == 0.0
        assert env.rewards[1] < -9 and reward < -9
        assert not terminated


def test_the_parallel_environment_keys_everything_by_agent(binary):
    with arena.ArenaParallelEnv(2, server_binary=binary) as env:
        observations, infos = env.reset(seed=5)
        assert sorted(observations) == ["robot_0", "robot_1"] and len(observations["robot_0"]) == 10
        observations, rewards, terminations, truncations, infos = env.step({"robot_0": (100, 100), "robot_1": (0, 0)})
        assert rewards["robot_1"] == 0.0 and rewards["robot_0"] != 0.0
        assert terminations == {"robot_0": False, "robot_1": False}
        assert infos["robot_0"]["tick"] == 2


def test_the_examples_run(binary, tmp_path):
    examples = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")
    environment = dict(os.environ, ARENA_SERVER=binary, PYTHONPATH=os.path.dirname(examples))
    for name, args, expected in [
        ("first_steps.py", ["--speed", "10"], "encoders"),
        ("lockstep_pair.py", [], "stopped 1.993 units apart at tick 41, both alive: True"),
        ("random_episode.py", ["--steps", "50"], "after 50 steps (tick 51)"),
    ]:
        done = subprocess.run(
            ["/usr/bin/python3", os.path.join(examples, name), *args],
            cwd=tmp_path,
            env=environment,
            capture_output=True,
            text=True,
            timeout=120,
            stdin=subprocess.DEVNULL,
        )
        assert done.returncode == 0, done.stderr
        assert expected in done.stdout
    assert os.listdir(tmp_path) == []


def test_the_command_line_says_what_the_package_offers():
    done = subprocess.run(
        ["/usr/bin/python3", "-m", "arena", "--help"],
        env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0
    for name in ("arena.Robot", "arena.Viewer", "arena.read_recording", "arena.Server", "arena.ArenaEnv"):
        assert name in done.stdout


def test_the_command_line_reads_a_state_and_a_recording(binary, tmp_path):
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

    def run(*args):
        return subprocess.run(
            ["/usr/bin/python3", "-m", "arena", *args], env=environment, capture_output=True, text=True, timeout=60
        )

    with arena.Server(binary) as server:
        done = run("state", "--host", "127.0.0.1", "--port", str(server.robot_port), "--id", "0")
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith("RobotRecord(id=0, ")
    record = tmp_path / "run.txt"
    record.write_text("1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n" * 2)
    assert run("recording", str(record)).stdout == "2 records in 1 frames\n"
    record.write_text("1 2 x")
    done = run("recording", str(record))
    assert done.returncode == 1 and "'x' is not a number" in done.stderr

