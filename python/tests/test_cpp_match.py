"""The Python package and the C++ robot library, each against its own copy of
one scripted peer: the same calls must send the same requests in the same
order and give the same results.

The C++ side is tests/python/requestdriver.cpp, found from
$ARENA_REQUEST_DRIVER or the build tree."""

import os
import pathlib
import subprocess

import pytest

import arena
from scriptedpeer import EncoderModel, ScriptedPeer

REPO = pathlib.Path(__file__).resolve().parents[2]


def driver_path():
    given = os.environ.get("ARENA_REQUEST_DRIVER")
    if given:
        assert os.access(given, os.X_OK), f"ARENA_REQUEST_DRIVER is not an executable file: {given}"
        return given
    path = str(REPO / "build" / "tests" / "python" / "robot_request_driver")
    if not os.access(path, os.X_OK):
        pytest.skip(f"the C++ request driver is not built: {path}")
    return path


def text(value):
    if value is None:
        return "none"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return "%.9g" % value
    return str(value)


def python_call(robot, call):
    name, *args = call.split(":")
    ints = [int(a) for a in args] if name not in ("setPosition", "setRotation") else []
    reals = [float(a) for a in args]
    methods = {
        "goStraight": lambda: robot.go_straight(*ints),
        "turn": lambda: robot.turn(*ints),
        "steer": lambda: robot.steer(*ints),
        "regulateLeft": lambda: robot.regulate_left(*ints),
        "regulateRight": lambda: robot.regulate_right(*ints),
        "regulateBoth": lambda: robot.regulate_both(*ints),
        "setMotors": lambda: robot.set_motors(*ints),
        "stopLeftMotor": robot.stop_left_motor,
        "stopRightMotor": robot.stop_right_motor,
        "readLeftEncoder": robot.read_left_encoder,
        "readRightEncoder": robot.read_right_encoder,
        "setPosition": lambda: robot.set_position(*reals),
        "setRotation": lambda: robot.set_rotation(*reals),
        "ledToggle": robot.led_toggle,
        "setColor": lambda: robot.set_color(*ints),
        "setServos": lambda: (robot.set_left_servo(ints[0]), robot.set_right_servo(ints[1])) and None,
        "getSensorValue": lambda: robot.get_sensor_value(*ints),
        "distanceFromRobot": lambda: robot.distance_from_robot(*ints),
        "angleFromRobot": lambda: robot.angle_from_robot(*ints),
        "numberOfRobots": robot.number_of_robots,
        "getMyId": robot.get_my_id,
        "amIAlive": robot.am_i_alive,
        "isStartButtonPressed": robot.is_start_button_pressed,
        "lockstep": lambda: setattr(robot, "lockstep", True),
        "step": lambda: robot.step(*ints),
        "busyWait": lambda: robot.busy_wait(*ints),
    }
    return text(methods[name]())


def run_python(calls, make_peer):
    with make_peer() as peer:
        with arena.Robot("Velotar", "127.0.0.1", peer.port, timeout=20) as robot:
            results = [python_call(robot, call) for call in calls]
        assert peer.wait_for_requests(1)
        return peer.requests(), results


def run_cpp(calls, make_peer):
    driver = driver_path()
    with make_peer() as peer:
        done = subprocess.run([driver, str(peer.port), *calls], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        results = [line[2:] for line in done.stdout.splitlines() if line.startswith("= ")]
        assert peer.wait_for_requests(1)
        return peer.requests(), results


def model_peer(left=0, right=0):
    return lambda: ScriptedPeer(EncoderModel(left, right))


def scripted_peer():
    peer = ScriptedPeer()
    for request, reply in {
        "getSensorValue\n3": "42",
        "distanceFromRobot\n1": "0.1",
        "angleFromRobot\n2": "-90.5",
        "numberOfRobots\n": "7abc",
        "getMyId\n": "3",
        "amIAlive\n": "1",
        "isStartButtonPressed\n": "0",
        "encoder\nleft": "-12.9",
    }.items():
        peer.script(request, [reply])
    return peer


CASES = [
    ("goStraight forward", ["goStraight:3000:60"], model_peer()),
    ("goStraight with a wheel difference to keep", ["goStraight:3000:60"], model_peer(500, -300)),
    ("goStraight backward", ["goStraight:-2000:-50"], model_peer(100, 100)),
    ("goStraight shorter than its speed", ["goStraight:40:100"], model_peer()),
    ("goStraight that stops at once", ["goStraight:20:60"], model_peer()),
    ("turn in place", ["turn:135:0"], model_peer()),
    ("turn in place, negative", ["turn:-90:0"], model_peer(7, -3)),
    ("turn on the left wheel", ["turn:90:127"], model_peer()),
    ("turn on the right wheel", ["turn:60:-127"], model_peer()),
    ("turn in another mode", ["turn:50:5"], model_peer()),
    ("a square", ["goStraight:2000:60", "turn:135:0"] * 2, model_peer()),
    ("single steps", ["steer:100:60", "regulateBoth:500:-500", "regulateLeft:300", "regulateRight:-300"], model_peer()),
    ("goStraight in lockstep", ["lockstep", "goStraight:3000:60"], model_peer(500, -300)),
    ("turn in lockstep", ["lockstep", "turn:135:0", "turn:-60:127"], model_peer()),
    ("steps and waits in lockstep", ["step:1", "step:0", "step:7", "lockstep", "busyWait:120000", "busyWait:999"], model_peer()),
    (
        "every simple call",
        [
            "setMotors:100:-100",
            "stopLeftMotor",
            "stopRightMotor",
            "readLeftEncoder",
            "readRightEncoder",
            "setPosition:123.4567:-1e6",
            "setRotation:1.5707964",
            "ledToggle",
            "ledToggle",
            "setColor:1:2:3",
            "setServos:4:-5",
            "getSensorValue:3",
            "distanceFromRobot:1",
            "angleFromRobot:2",
            "numberOfRobots",
            "getMyId",
            "amIAlive",
            "isStartButtonPressed",
        ],
        scripted_peer,
    ),
]


@pytest.mark.parametrize("name, calls, make_peer", CASES, ids=[c[0] for c in CASES])
def test_python_and_cpp_send_the_same_requests_and_read_the_same_results(name, calls, make_peer):
    cpp_requests, cpp_results = run_cpp(calls, make_peer)
    py_requests, py_results = run_python(calls, make_peer)
    assert py_requests == cpp_requests
    assert py_results == cpp_results
    assert len(py_results) == len(calls)
    assert py_requests[0] == "connect\nVelotar" and py_requests[-1] == "finish\n"
