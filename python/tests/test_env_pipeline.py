"""ArenaEnv's pipelined step against a scripted peer: the exact requests, the
fallback for a server without "replyEnd", and the failures of a step; and
its observation with numpy and without it, against the real server."""

import json
import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

import arena
from scriptedpeer import ScriptedPeer
from test_e2e import binary  # noqa: F401  (the fixture)

RECORD = "0;255;0;0;12.5;-3.25;1.5708;15;15;10;20;15000;-10;4;-4;0;1;2;3;4;5;6;7;1;0;$"
# What reset() sends after "connect" and "getMyId" for the start place below.
RESET = ["positionX\n1", "positionY\n2", "rotation\n0.5", "step\n1", "getState\n"]
STEP = ["setLeftMotor\n10", "setRightMotor\n20", "step\n1", "getState\n"]


def scripted(peer, ended, step_reply="2", state_reply=RECORD):
    # Replies to reset() and to one step; with `ended`, "replyEnd" is known
    # and the step's replies end in NUL bytes.
    end = "\0" if ended else ""
    if ended:
        peer.script("replyEnd\n1", ["1\0"])
    peer.script("setLeftMotor\n10", ["1" + end])
    peer.script("setRightMotor\n20", ["1" + end])
    peer.script("step\n1", ["1", step_reply + end])
    peer.script("getState\n", [RECORD, state_reply + end])


def reset_env(peer, **options):
    env = arena.ArenaEnv(1, ("127.0.0.1", peer.port), timeout=20, **options)
    env.reset(options={"starts": [(1.0, 2.0, 0.5)]})
    return env


@pytest.mark.parametrize("ended", [True, False], ids=["pipelined", "older server"])
def test_a_step_sends_the_same_requests_whether_or_not_the_server_pipelines(ended):
    with ScriptedPeer() as peer:
        scripted(peer, ended)
        env = reset_env(peer)
        observation, reward, terminated, truncated, info = env.step([(10, 20)])
        assert env.robots[0].pipelining == ended
        assert peer.wait_for_requests(2 + len(RESET) + 1 + len(STEP))
        assert peer.requests()[2:] == RESET + ["replyEnd\n1"] + STEP
        assert (info["tick"], info["step"], info["alive"]) == (2, 1, [True])
        assert info["states"] == [arena.parse_robot_record(RECORD)]
        assert observation[0][:3] == (12.5, -3.25, 1.5707999467849731)
        env.close()


@pytest.mark.parametrize(
    "step_reply, tick",
    [("7", 7), ("007", 7), ("2147483647", 2**31 - 1), ("2147483648", 2**31 - 1), ("99999999999999", 2**31 - 1)],
)
@pytest.mark.parametrize("ended", [True, False], ids=["pipelined", "older server"])
def test_the_tick_of_a_step_is_read_by_the_number_rules(step_reply, tick, ended):
    with ScriptedPeer() as peer:
        scripted(peer, ended, step_reply=step_reply)
        env = reset_env(peer)
        assert env.step([(10, 20)])[4]["tick"] == tick
        env.close()


def test_a_pipelined_step_writes_its_requests_without_asking_again():
    with ScriptedPeer() as peer:
        scripted(peer, True)
        env = reset_env(peer)
        env.step([(10, 20)])
        env.step([(10, 20)])
        assert peer.wait_for_requests(2 + len(RESET) + 1 + 2 * len(STEP))
        assert peer.requests()[2:] == RESET + ["replyEnd\n1"] + STEP + STEP
        assert peer.bytes.endswith(b"".join(request.encode() + b"\0" for request in STEP * 2))
        env.close()


def need_compiled_exchange():
    if arena.native.native_function("exchange_ended") is None:
        pytest.skip("the compiled module is not built")


def use_exchange(way, monkeypatch):
    # A pipelined round by the compiled module or by the Python code: the
    # same requests, replies and failures.
    if way == "compiled":
        need_compiled_exchange()
    else:
        monkeypatch.setattr(arena.batch, "native_function", lambda name: None)


@pytest.fixture(params=["compiled", "python"])
def exchange(request, monkeypatch):
    use_exchange(request.param, monkeypatch)
    return request.param


# A fault, what it raises, its message where it is the exchange's own, and
# whether the exchange itself fails (which closes a pipelining connection:
# later replies would pair with the wrong requests).
@pytest.mark.parametrize(
    "fault, error, message, of_exchange",
    [
        ({"step_reply": "x"}, arena.ProtocolError, "not a tick number: 'x'", False),
        ({"step_reply": "-1"}, arena.ProtocolError, "not a tick number: '-1'", False),
        ({"state_reply": "1;2;3;$"}, arena.ProtocolError, None, False),
        ({"state_reply": "0;" * 26 + "$"}, arena.ProtocolError, None, False),
        # Far more than any reply, before the NUL that would end it.
        ({"state_reply": "0" * 300_000}, arena.ProtocolError, "replies of more than 65536 bytes without their end", True),
        ("close", arena.ConnectionLost, "the server closed the connection", True),
        ("silent", arena.Timeout, "no reply from the server within 0.5 s", True),
    ],
    ids=["tick word", "tick sign", "short record", "long record", "no end", "connection ends", "no reply"],
)
@pytest.mark.parametrize("way", ["compiled", "python", "older server"])
def test_a_failed_step_raises_what_the_single_calls_raise(fault, error, message, of_exchange, way, monkeypatch):
    ended = way != "older server"
    if ended:
        use_exchange(way, monkeypatch)
    if isinstance(fault, dict) and of_exchange and not ended:
        message = None  # one reply of one receive: only a malformed record
    with ScriptedPeer() as peer:
        scripted(peer, ended, **(fault if isinstance(fault, dict) else {}))
        env = reset_env(peer)
        env.robots[0]._socket.settimeout(0.5)
        env.robots[0].timeout = 0.5
        # After "replyEnd" (when asked) and the motor powers.
        if fault == "close":
            peer.close_after(1 + ended)
        elif fault == "silent":
            peer.silent_after(1 + ended)
        with pytest.raises(error) as raised:
            env.step([(10, 20)])
        if message is not None:
            assert str(raised.value) == message
        if ended and of_exchange:
            assert not env.robots[0].connected
        env.close()


def test_replies_read_ahead_stay_for_the_next_round(exchange):
    # A reply read ahead in an earlier round comes first in the next one,
    # by either path.
    with ScriptedPeer() as peer:
        scripted(peer, True)
        peer.script("getMyId\n", ["0", "7\0"])
        env = reset_env(peer)
        env.step([(10, 20)])
        robot = env.robots[0]
        robot._received = b"5\0"
        failures = [None]
        replies = arena.batch.exchange_together([robot], [b"getMyId\n\0"], [2], failures)
        assert failures == [None] and replies == [["5", "7"]] and robot._received == b""
        env.close()


def test_a_write_the_peer_does_not_take_times_out_and_closes(exchange):
    # A peer that never reads: the write fills the socket's buffers and then
    # waits, until the robot's timeout.
    with ScriptedPeer() as peer, socket.create_server(("127.0.0.1", 0)) as deaf:
        scripted(peer, True)
        env = reset_env(peer)
        env.step([(10, 20)])
        robot = env.robots[0]
        robot._socket.close()
        robot._socket = socket.create_connection(deaf.getsockname())
        robot._socket.setblocking(False)
        robot.timeout = 0.5
        failures = [None]
        arena.batch.exchange_together([robot], [b"getMyId\n\0" * 4_000_000], [4_000_000], failures)
        assert isinstance(failures[0], arena.Timeout)
        assert str(failures[0]) == "sending to the server took longer than 0.5 s"
        assert not robot.connected
        env.close()


# A batch whose step waits for ever (two robots are awaited, one comes), run
# by the compiled exchange or by Python; prints when it waits and when
# Ctrl-C has stopped it.
WAITING_STEP = """
import sys
import arena
with arena.Server(sys.argv[1], lockstep=True, start_after=2) as server:
    robot = server.robot("Sam")
    if sys.argv[2] == "python":
        arena.batch.native_function = lambda name: None
    batch = robot.batch()
    batch.get_my_id()
    batch.step()
    print("waiting", flush=True)
    try:
        batch.run()
    except KeyboardInterrupt:
        print("interrupted", flush=True)
"""


@pytest.mark.parametrize("way", ["compiled", "python"])
def test_ctrl_c_stops_a_pipelined_step_that_waits(binary, way):  # noqa: F811
    if way == "compiled":
        need_compiled_exchange()
    program = subprocess.Popen(
        [sys.executable, "-c", WAITING_STEP, binary, way],
        stdout=subprocess.PIPE,
        text=True,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
    )
    try:
        assert program.stdout.readline() == "waiting\n"
        time.sleep(0.5)  # into the wait of the step
        program.send_signal(signal.SIGINT)
        out, _ = program.communicate(timeout=30)
    finally:
        program.kill()
    assert out == "interrupted\n" and program.returncode == 0


# Runs an episode in a fresh interpreter, with the compiled module
# ("compiled"), or without it and with numpy importable ("numpy") or not
# ("python"), and prints whether the compiled rows were used, then its
# observations as lists of floats.
EPISODE = """
import json, sys
if sys.argv[2] == "python":
    sys.modules["numpy"] = None
import arena
from arena import native, observation
if sys.argv[2] != "compiled":
    native.native_module = lambda: None
from arena.native import native_function
assert (observation.numpy_module() is None) == (sys.argv[2] == "python")
print(native_function("observation_rows") is not None)
n = arena.env.NUMPY_ROWS_FROM + 4
seen = []
with arena.ArenaEnv(n, server_binary=sys.argv[1], max_steps=1000) as env:
    obs, _ = env.reset(seed=7)
    seen.append(obs)
    for k in range(12):
        obs, _, _, _, _ = env.step([((37 * k + 11 * i) % 255 - 127, (53 * k - 7 * i) % 255 - 127) for i in range(n)])
        seen.append(obs)
print(json.dumps([[[repr(v) for v in row] for row in (o.tolist() if hasattr(o, "tolist") else o)] for o in seen]))
"""


def test_the_observation_is_the_same_compiled_with_numpy_and_without(binary):  # noqa: F811
    pytest.importorskip("numpy")
    runs = {}
    for way in ("compiled", "numpy", "python"):
        out = subprocess.run(
            [sys.executable, "-c", EPISODE, binary, way],
            capture_output=True,
            text=True,
            env={"PYTHONPATH": str(Path(__file__).resolve().parents[1])},
            timeout=120,
        )
        assert out.returncode == 0, out.stderr
        used, observations = out.stdout.splitlines()
        assert used == str(way == "compiled") or (way == "compiled" and not os.environ.get("ARENA_REQUIRE_SIM"))
        runs[way] = json.loads(observations)
    assert runs["compiled"] == runs["numpy"] == runs["python"]
    assert runs["python"][0] != runs["python"][-1]
