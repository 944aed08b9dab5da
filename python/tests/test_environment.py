"""The ARENA_* environment as the package's defaults, lockstep robots from a
lockstep Server, and motion calls that cannot hang: against the real arenasrv."""

import os
import subprocess
import time

import pytest

import arena
from arena import environment

VARIABLES = ("ARENA_HOST", "ARENA_PORT", "ARENA_NAME", "ARENA_START", "ARENA_SEED", "ARENA_LOCKSTEP")
PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@pytest.fixture
def clean_environment(monkeypatch):
    for name in VARIABLES:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


@pytest.fixture
def binary():
    try:
        return arena.find_server()
    except arena.ServerError as error:
        pytest.skip(str(error))


def test_the_environment_configures_robots_after_the_arguments(binary, clean_environment):
    with arena.Server(binary, lockstep=True, start_after=2, script=False) as server:
        clean_environment.setenv("ARENA_HOST", "127.0.0.1")
        clean_environment.setenv("ARENA_PORT", str(server.robot_port))
        clean_environment.setenv("ARENA_NAME", "batch")
        clean_environment.setenv("ARENA_START", "1.5,-2,0.25;4,5")
        clean_environment.setenv("ARENA_LOCKSTEP", "1")
        first = arena.Robot()
        second = arena.Robot(timeout=20)
        assert (first.name, second.name) == ("batch", "batch-2")
        assert first.lockstep and second.lockstep and first.port == server.robot_port
        records = [r.get_state() for r in (first, second)]
        assert (records[0].x, records[0].y, records[0].heading) == (1.5, -2.0, 0.25)
        assert (records[1].x, records[1].y, records[1].heading) == (4.0, 5.0, 0.0)
        assert arena.Robot("given", lockstep=False).lockstep is False
        first.close()
        second.close()


def test_with_no_variable_set_the_designed_defaults_hold(clean_environment):
    assert environment.robot_settings(None, None, None, None) == ("Velotar", "localhost", 1111, False, None)
    assert environment.seed() is None and environment.start_places() == []


@pytest.mark.parametrize(
    "name, value, call, message",
    [
        ("ARENA_PORT", "70000", environment.port, "ARENA_PORT: '70000' is not a port (1 to 65535)"),
        ("ARENA_PORT", "12x", environment.port, "ARENA_PORT: '12x' is not a port (1 to 65535)"),
        ("ARENA_SEED", "1.5", environment.seed, "ARENA_SEED: '1.5' is not a whole number"),
        ("ARENA_START", "1,2;x,3", environment.start_places, "ARENA_START: 'x,3' is not a place (X,Y or X,Y,HEADING)"),
    ],
)
def test_bad_values_are_refused_by_name(clean_environment, name, value, call, message):
    clean_environment.setenv(name, value)
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_the_seed_and_the_places_read_back(clean_environment):
    clean_environment.setenv("ARENA_SEED", "-17")
    clean_environment.setenv("ARENA_START", "1,2;3e1,-4.5,3.14")
    assert environment.seed() == -17
    assert environment.start_places() == [(1.0, 2.0, None), (30.0, -4.5, 3.14)]


def test_lockstep_comes_from_the_argument_the_server_then_the_environment(binary, clean_environment):
    clean_environment.setenv("ARENA_LOCKSTEP", "1")
    with arena.Server(binary, lockstep=True, start_after=1, script=False) as server:
        assert server.robot("a").lockstep is True
        assert server.robot("b", lockstep=False).lockstep is False
        assert arena.Robot("c", "127.0.0.1", server.robot_port).lockstep is True
    with arena.Server(binary, script=False) as server:
        # The server's own mode goes before the environment.
        assert server.robot("d").lockstep is False
        assert server.robot("e", lockstep=True).lockstep is True


def test_a_lockstep_robot_from_the_server_drives_without_more_ado(binary, clean_environment):
    with arena.Server(binary, lockstep=True, start_after=1, script=False) as server:
        with server.robot("a", timeout=20) as robot:
            robot.go_straight(1000, 40)
            assert robot.read_left_encoder() > 900 and robot.read_right_encoder() > 900


@pytest.mark.parametrize("call", ["go_straight", "turn"])
def test_a_motion_call_that_cannot_move_raises_timeout_with_a_hint(binary, clean_environment, call):
    with arena.Server(binary, lockstep=True, start_after=1, script=False) as server:
        robot = server.robot("a", lockstep=False, timeout=1)
        started = time.monotonic()
        with pytest.raises(arena.Timeout) as raised:
            robot.go_straight(1000, 40) if call == "go_straight" else robot.turn(90)
        assert time.monotonic() - started >= 1
        assert f"{call}: the encoders did not change for 1 s" in str(raised.value)
        assert "Robot(lockstep=True)" in str(raised.value)
        # The connection stays usable.
        assert robot.get_my_id() == 0
        robot.close()


def test_the_state_command_needs_an_id(binary):
    environment_variables = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    with arena.Server(binary, script=False) as server:
        done = subprocess.run(
            ["/usr/bin/python3", "-m", "arena", "state", "--port", str(server.robot_port)],
            env=environment_variables, capture_output=True, text=True, timeout=60,
        )
        assert done.returncode == 2 and "--id" in done.stderr
        assert "registered" not in server.output
