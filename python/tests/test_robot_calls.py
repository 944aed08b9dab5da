"""arena.Robot against a scripted peer: the exact requests of every call, the
parsing of their replies, the movement routines' request sequences, and the
channel's failures."""

import socket
import threading
import time

import pytest

import arena
from scriptedpeer import EncoderModel, ScriptedPeer

EL, ER = "encoder\nleft", "encoder\nright"


def left(power):
    return f"setLeftMotor\n{power}"


def right(power):
    return f"setRightMotor\n{power}"


@pytest.fixture
def peer():
    with ScriptedPeer() as p:
        yield p


def connect(peer, **options):
    robot = arena.Robot("Velotar", "127.0.0.1", peer.port, timeout=20, **options)
    peer.wait_for_requests(1)
    peer.clear()
    return robot


RECORD = "3;255;0;0;12.5;-3.25;1.5708;15;15;127;127;15000;-10;4;-4;0;1;2;3;4;5;6;7;1;0;$"
STATE = arena.RobotRecord(
    id=3,
    red=255,
    green=0,
    blue=0,
    x=12.5,
    y=-3.25,
    heading=1.5707999467849731,
    left_speed=15.0,
    right_speed=15.0,
    left_power=127,
    right_power=127,
    left_encoder=15000,
    right_encoder=-10,
    left_servo=4,
    right_servo=-4,
    sensors=(0, 1, 2, 3, 4, 5, 6, 7),
    led=True,
    start_button=False,
)

# name, script, call, requests, result
CALLS = [
    ("set_left_motor", {}, lambda r: r.set_left_motor(127), [left(127)], None),
    ("set_right_motor", {}, lambda r: r.set_right_motor(-300), [right(-300)], None),
    ("set_motors, left first", {}, lambda r: r.set_motors(100, -100), [left(100), right(-100)], None),
    ("stop_left_motor", {}, lambda r: r.stop_left_motor(), [left(0), "stopLeftMotor\n0"], None),
    ("stop_right_motor", {}, lambda r: r.stop_right_motor(), [right(0), "stopRightMotor\n0"], None),
    ("get_sensor_value", {"getSensorValue\n3": ["42"]}, lambda r: r.get_sensor_value(3), ["getSensorValue\n3"], 42),
    ("get_sensor_value, junk", {"getSensorValue\n0": ["abc"]}, lambda r: r.get_sensor_value(0), ["getSensorValue\n0"], 0),
    ("is_start_button_pressed, 0", {"isStartButtonPressed\n": ["0"]}, lambda r: r.is_start_button_pressed(), ["isStartButtonPressed\n"], False),
    ("is_start_button_pressed, other", {"isStartButtonPressed\n": ["x"]}, lambda r: r.is_start_button_pressed(), ["isStartButtonPressed\n"], True),
    (
        "wait_for_start_button asks until not 0",
        {"isStartButtonPressed\n": ["0", "0", "1"]},
        lambda r: r.wait_for_start_button(),
        ["isStartButtonPressed\n"] * 3,
        None,
    ),
    ("servos", {}, lambda r: (r.set_left_servo(45), r.set_right_servo(-45)) and None, ["setLeftServo\n45", "setRightServo\n-45"], None),
    ("led_on, led_off", {}, lambda r: (r.led_on(), r.led_off()) and None, ["led\n1", "led\n0"], None),
    ("led_toggle twice from off", {}, lambda r: (r.led_toggle(), r.led_toggle()) and None, ["led\n1", "led\n0"], None),
    ("colours", {}, lambda r: r.set_color(255, 128, 0), ["Rcolor\n255", "Gcolor\n128", "Bcolor\n0"], None),
    ("single colours", {}, lambda r: (r.set_red_color(1), r.set_green_color(2), r.set_blue_color(3)) and None, ["Rcolor\n1", "Gcolor\n2", "Bcolor\n3"], None),
    ("number_of_robots", {"numberOfRobots\n": ["5"]}, lambda r: r.number_of_robots(), ["numberOfRobots\n"], 5),
    ("distance_from_robot", {"distanceFromRobot\n1": ["2.5"]}, lambda r: r.distance_from_robot(1), ["distanceFromRobot\n1"], 2.5),
    ("distance_from_robot, -1", {"distanceFromRobot\n9": ["-1"]}, lambda r: r.distance_from_robot(9), ["distanceFromRobot\n9"], -1.0),
    ("distance_from_robot, far", {"distanceFromRobot\n0": ["1.41421e+006"]}, lambda r: r.distance_from_robot(0), ["distanceFromRobot\n0"], 1414210.0),
    ("distance_from_robot, narrowed", {"distanceFromRobot\n0": ["0.1"]}, lambda r: r.distance_from_robot(0), ["distanceFromRobot\n0"], 0.10000000149011612),
    ("angle_from_robot", {"angleFromRobot\n2": ["-90"]}, lambda r: r.angle_from_robot(2), ["angleFromRobot\n2"], -90.0),
    ("angle_from_robot, hexadecimal", {"angleFromRobot\n2": ["0x10"]}, lambda r: r.angle_from_robot(2), ["angleFromRobot\n2"], 0.0),
    ("get_my_id", {"getMyId\n": ["2"]}, lambda r: r.get_my_id(), ["getMyId\n"], 2),
    ("am_i_alive, 1", {"amIAlive\n": ["1"]}, lambda r: r.am_i_alive(), ["amIAlive\n"], True),
    ("am_i_alive, 0", {"amIAlive\n": ["0"]}, lambda r: r.am_i_alive(), ["amIAlive\n"], False),
    ("am_i_alive, 11", {"amIAlive\n": ["11"]}, lambda r: r.am_i_alive(), ["amIAlive\n"], False),
    ("set_position", {}, lambda r: r.set_position(0, 0), ["positionX\n0", "positionY\n0"], True),
    ("set_position, six digits", {}, lambda r: r.set_position(123.4567, -1e6), ["positionX\n123.457", "positionY\n-1e+006"], True),
    ("set_rotation", {}, lambda r: r.set_rotation(1.5707964), ["rotation\n1.5708"], True),
    ("read_left_encoder", {EL: ["1234"]}, lambda r: r.read_left_encoder(), [EL], 1234),
    ("read_right_encoder", {ER: ["-7"]}, lambda r: r.read_right_encoder(), [ER], -7),
    ("read_left_encoder saturates", {EL: ["99999999999"]}, lambda r: r.read_left_encoder(), [EL], 2147483647),
    ("step", {"step\n1": ["17"]}, lambda r: r.step(), ["step\n1"], 17),
    ("step n", {"step\n5": ["22"]}, lambda r: r.step(5), ["step\n5"], 22),
    ("step below 1", {"step\n1": ["3"]}, lambda r: r.step(0), ["step\n1"], 3),
    ("step above the bound", {"step\n1000000": ["3"]}, lambda r: r.step(5_000_000_000), ["step\n1000000"], 3),
    ("get_state", {"getState\n": [RECORD]}, lambda r: r.get_state(), ["getState\n"], STATE),
    ("get_state of another", {"getState\n3": [RECORD]}, lambda r: r.get_state(3), ["getState\n3"], STATE),
    ("get_state of none", {"getState\n8": ["-1"]}, lambda r: r.get_state(8), ["getState\n8"], None),
    ("busy_wait under a millisecond", {}, lambda r: r.busy_wait(999), [], None),
    ("busy_wait in lockstep: ticks that cover it", {}, lambda r: setattr(r, "lockstep", True) or r.busy_wait(120_000), ["step\n1"] * 3, None),
    ("send_command", {"anything\nat all": ["x"]}, lambda r: r.send_command("anything", "at all"), ["anything\nat all"], "x"),
    # Encoder-regulated motion, with the counts the replies give.
    ("regulate_left", {EL: ["100", "990"]}, lambda r: r.regulate_left(1000), [EL, left(80), EL], True),
    ("regulate_right, not there", {ER: ["-20", "0"]}, lambda r: r.regulate_right(-50), [ER, right(-30), ER], False),
    ("regulate_both, right not there", {EL: ["0"], ER: ["0"]}, lambda r: r.regulate_both(10, 100), [EL, ER, left(10), right(80), ER], False),
    ("regulate_both, both there", {EL: ["0"], ER: ["0"]}, lambda r: r.regulate_both(10, 20), [EL, ER, left(10), right(20), ER, EL], True),
    ("turn(1, in place): one step", {}, lambda r: r.turn(1, 0), [EL, ER, EL, ER, left(-5), right(5), ER, EL, left(0), right(0)], None),
    ("turn(-7, in place)", {EL: ["0", "0", "40"], ER: ["0", "0", "-40"]}, lambda r: r.turn(-7, 0), [EL, ER, EL, ER, left(40), right(-40), ER, EL, left(0), right(0)], None),
    ("turn, other mode", {}, lambda r: r.turn(50, 5), [EL, ER, left(0), right(0)], None),
    ("turn(12, left wheel)", {EL: ["0", "0", "140"], ER: ["0"]}, lambda r: r.turn(12, 127), [EL, ER, EL, ER, left(80), right(0), ER, EL, left(0), right(0)], None),
    ("turn(12, right wheel)", {EL: ["0"], ER: ["0", "0", "140"]}, lambda r: r.turn(12, -127), [EL, ER, EL, ER, left(0), right(80), ER, EL, left(0), right(0)], None),
    ("steer", {EL: ["30"], ER: ["0"]}, lambda r: r.steer(0, 60), [EL, ER, left(30), right(80)], None),
    ("steer limits speed", {EL: ["0"], ER: ["0"]}, lambda r: r.steer(0, 500), [EL, ER, left(80), right(80)], None),
    ("go_straight(20, 60) stops at once", {}, lambda r: r.go_straight(20, 60), [EL, ER, EL, ER, EL, left(0), right(0)], None),
    (
        "go_straight(1000, 60): one step, then past the target",
        {EL: ["0", "0", "0", "0", "0", "1200"], ER: ["0"]},
        lambda r: r.go_straight(1000, 60),
        [EL, ER, EL, ER, EL, ER, EL, EL, ER, left(60), right(60), EL, left(0), right(0)],
        None,
    ),
]


@pytest.mark.parametrize("name, script, call, requests, result", CALLS, ids=[c[0] for c in CALLS])
def test_calls_send_exactly_their_requests_and_read_the_replies(peer, name, script, call, requests, result):
    for request, replies in script.items():
        peer.script(request, replies)
    robot = connect(peer)
    assert call(robot) == result
    assert peer.wait_for_requests(len(requests))
    robot.close()
    assert peer.requests()[: len(requests)] == requests
    assert peer.requests()[len(requests) :] == ["finish\n"]


def test_registration_and_finish_are_the_exact_bytes(peer):
    with arena.Robot("Velotar", "127.0.0.1", peer.port, timeout=20) as robot:
        robot.set_left_motor(-50)
    assert peer.wait_for_requests(3)
    assert peer.bytes == b"connect\nVelotar\0setLeftMotor\n-50\0finish\n\0"


def test_names_go_out_as_utf8(peer):
    arena.Robot("Žluťoučký", "127.0.0.1", peer.port, timeout=20).close()
    assert peer.wait_for_requests(2)
    assert peer.bytes == "connect\nŽluťoučký\0finish\n\0".encode("utf-8")


def test_a_name_no_request_can_carry_is_refused_and_the_connection_closed(peer):
    with pytest.raises(ValueError, match="NUL"):
        arena.Robot("Velo\0tar", "127.0.0.1", peer.port, timeout=20)
    with pytest.raises(ValueError, match="longer than the server takes"):
        arena.Robot("x" * 5000, "127.0.0.1", peer.port, timeout=20)
    assert peer.requests() == []


def test_a_refused_name_raises(peer):
    peer.script("connect\nTaken", ["0"])
    with pytest.raises(arena.ArenaError, match="refused"):
        arena.Robot("Taken", "127.0.0.1", peer.port, timeout=20)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda r: r.set_left_motor(2**31), ValueError),
        (lambda r: r.set_left_motor(1.5), TypeError),
        (lambda r: r.send_command("x", "a\0b"), ValueError),
        (lambda r: r.send_command("x", "a" * 4093), ValueError),
        (lambda r: r.busy_wait(-1), ValueError),
    ],
)
def test_arguments_no_request_can_carry_are_refused_before_sending(peer, call, error):
    robot = connect(peer)
    with pytest.raises(error):
        call(robot)
    robot.set_left_motor(1)
    robot.close()
    assert peer.requests() == [left(1), "finish\n"]


def test_the_longest_request_the_server_takes_goes_out(peer):
    robot = connect(peer)
    assert robot.send_command("x", "a" * 4092) == "1"
    robot.close()
    assert len(peer.requests()[0]) == 4094


def test_lockstep_motion_steps_between_polls(peer):
    peer.model = EncoderModel()
    robot = connect(peer, lockstep=True)
    robot.go_straight(1000, 60)
    requests = peer.requests()
    assert requests[:12] == [EL, ER, EL, ER, EL, ER, EL, EL, ER, left(60), right(60), "step\n1"]
    assert requests[-2:] == [left(0), right(0)]


def test_a_server_that_closes_raises_connection_lost_and_later_calls_fail_at_once(peer):
    robot = connect(peer)
    peer.close_after(1)
    assert robot.get_my_id() == 1
    with pytest.raises(arena.ConnectionLost, match="closed the connection"):
        robot.get_my_id()
    assert not robot.connected
    with pytest.raises(arena.ConnectionLost):
        robot.read_left_encoder()
    robot.close()
    assert peer.requests() == ["getMyId\n", "getMyId\n"]


def test_a_silent_server_raises_timeout_and_the_connection_is_closed(peer):
    robot = arena.Robot("Velotar", "127.0.0.1", peer.port, timeout=0.2)
    peer.silent_after(0)
    with pytest.raises(arena.Timeout):
        robot.read_left_encoder()
    assert not robot.connected
    with pytest.raises(arena.ConnectionLost):
        robot.read_left_encoder()


def test_a_timeout_is_also_a_timeout_error(peer):
    robot = arena.Robot("Velotar", "127.0.0.1", peer.port, timeout=0.2)
    peer.silent_after(0)
    with pytest.raises(TimeoutError):
        robot.step()


def test_no_server_raises_cannot_connect():
    with ScriptedPeer() as gone:
        port = gone.port
    with pytest.raises(arena.CannotConnect) as caught:
        arena.Robot("Velotar", "127.0.0.1", port, timeout=5)
    assert isinstance(caught.value, arena.ConnectionLost)


@pytest.mark.parametrize("reply", ["1;2;3;$", "x" * 100 + "$", "0;" * 26 + "$", "garbage"])
def test_a_malformed_state_raises_protocol_error(peer, reply):
    peer.script("getState\n", [reply])
    robot = connect(peer)
    if reply.endswith("$"):
        with pytest.raises(arena.ProtocolError):
            robot.get_state()
    else:
        # Without its "$" the record is not over: the rest is awaited.
        robot.timeout = None
        robot._socket.settimeout(0.3)
        with pytest.raises(arena.Timeout):
            robot.get_state()


def test_a_state_in_pieces_is_put_together(peer):
    peer.script("getState\n", [(RECORD[:30], RECORD[30:])])
    robot = connect(peer)
    assert robot.get_state() == STATE


@pytest.mark.parametrize("reply", ["abc", "", "-1", "12 "])
def test_a_step_reply_that_is_no_tick_number_raises(peer, reply):
    peer.script("step\n1", [reply] if reply else [b" "])
    robot = connect(peer)
    with pytest.raises(arena.ProtocolError):
        robot.step()


def test_close_is_idempotent_and_sends_finish_once(peer):
    robot = connect(peer)
    robot.close()
    robot.close()
    with pytest.raises(arena.ConnectionLost):
        robot.get_my_id()
    assert peer.requests() == ["finish\n"]


@pytest.mark.parametrize("reads", [True, False], ids=["peer reads", "peer never reads"])
def test_a_write_larger_than_the_socket_takes_goes_out_whole_or_times_out(reads):
    # A peer that registers the robot, then reads everything (or nothing):
    # eight megabytes fill any socket buffer, so the send must wait for room.
    listener = socket.create_server(("127.0.0.1", 0))
    received = bytearray()

    def serve():
        connection, _ = listener.accept()
        with connection:
            connection.recv(100)
            connection.sendall(b"1")
            while reads:
                data = connection.recv(1 << 20)
                if not data:
                    return
                received.extend(data)
            time.sleep(3)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    robot = arena.Robot("Velotar", "127.0.0.1", listener.getsockname()[1], timeout=1.0)
    blob = bytes(range(256)) * (8 << 12)
    try:
        if reads:
            robot._send_bytes(blob)
            robot.close()
            thread.join(10)
            assert received[: len(blob)] == blob
        else:
            with pytest.raises(arena.Timeout, match="sending"):
                robot._send_bytes(blob)
            assert not robot.connected
    finally:
        robot.close()
        listener.close()


@pytest.mark.parametrize("timeout", [None, 1e9], ids=["no timeout", "a billion seconds"])
def test_a_robot_without_a_short_timeout_waits_for_its_replies(peer, timeout):
    peer.script("getMyId\n", [("", "4")])
    robot = arena.Robot("Velotar", "127.0.0.1", peer.port, timeout=timeout)
    assert robot.get_my_id() == 4
    robot.close()
