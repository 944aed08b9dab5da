"""Batches of calls: pipelined against the real server, one request at a
time against a scripted peer that, like a server without "replyEnd", answers
it with a bare "1"; and the pipelined environment against the plain one."""

import pytest

import arena
from arena.batch import Batch, run_batches
from scriptedpeer import ScriptedPeer
from test_e2e import binary  # noqa: F401  (the fixture)


@pytest.fixture
def server(binary):  # noqa: F811
    with arena.Server(binary, lockstep=True) as running:
        yield running


def test_a_batch_gives_what_the_single_calls_give(server):
    with server.robot("Davka", timeout=20) as robot:
        assert not robot.pipelining
        batch = robot.batch()
        batch.set_position(3, -4)
        batch.set_color(10, 20, 30)
        batch.set_motors(60, -60)
        first = batch.step()
        later = batch.step(4)
        left = batch.read_left_encoder()
        right = batch.read_right_encoder()
        state = batch.get_state()
        unknown = batch.get_state(57)
        alive = batch.am_i_alive()
        count = batch.number_of_robots()
        distance = batch.distance_from_robot(0)
        word = batch.send_command("led", "1")
        values = batch.run()
        assert robot.pipelining
        assert len(values) == len(batch) == 17 and values[:7] == [None] * 7 and values[7] is not None
        assert later.value == first.value + 4
        s = state.value
        assert (s.x, s.y, s.red, s.blue, s.left_power, s.right_power) == (3.0, -4.0, 10, 30, 60, -60)
        assert (s.left_encoder, s.right_encoder) == (left.value, right.value)
        assert left.value > 0 > right.value
        assert unknown.value is None
        assert (alive.value, count.value, distance.value, word.value) == (True, 1, 0.0, "1")
        # The single calls read the NUL-ended replies too, and agree.
        assert robot.get_state() == s
        assert robot.step(2) == later.value + 2
        assert robot.get_my_id() == 0


def test_a_batch_longer_than_one_write_keeps_every_reply_in_order(server):
    with server.robot("Dlouha", timeout=20) as robot:
        batch = robot.batch()
        ids, ticks = [], []
        for i in range(700):
            batch.set_left_motor(i % 100)
            ids.append(batch.get_my_id())
            ticks.append(batch.step())
        batch.run()
        assert [p.value for p in ids] == [0] * 700
        assert [b.value - a.value for a, b in zip(ticks, ticks[1:])] == [1] * 699
        batch.clear()
        tick = batch.step()
        batch.run()
        assert tick.value == ticks[-1].value + 1


def test_robots_run_their_batches_together_and_tick_as_one(binary):  # noqa: F811
    with arena.Server(binary, lockstep=True, start_after=3) as running:
        robots = [running.robot(f"Krok{i}", timeout=20) for i in range(3)]
        try:
            for i, robot in enumerate(robots):
                robot.set_position(5.0 * (i + 1), 0)
            last = 0
            for _ in range(30):
                batches = [robot.batch() for robot in robots]
                for i, batch in enumerate(batches):
                    batch.set_motors(40 + 10 * i, 40)
                    batch.step()
                    batch.get_state()
                results = run_batches(batches)
                ticks = {values[2] for values in results}
                assert len(ticks) == 1 and ticks.pop() > last
                last = results[0][2]
                assert [values[3].id for values in results] == [0, 1, 2]
            assert all(robot.pipelining for robot in robots)
        finally:
            for robot in robots:
                robot.close()


def test_a_connection_that_ends_mid_batch_raises_and_stays_closed(server):
    robot = server.robot("Konec", timeout=20)
    batch = robot.batch()
    before = batch.get_my_id()
    batch.send_command("finish", "")
    batch.get_my_id()
    with pytest.raises(arena.ConnectionLost):
        batch.run()
    with pytest.raises(RuntimeError, match="not run"):
        before.value
    assert not robot.connected and not robot.pipelining
    with pytest.raises(arena.ConnectionLost):
        robot.get_my_id()


def test_a_step_that_outlasts_the_timeout_raises_and_closes(binary):  # noqa: F811
    # Two robots are awaited, so one robot's step waits for ever.
    with arena.Server(binary, lockstep=True, start_after=2) as running:
        robot = running.robot("Sam", timeout=0.3)
        batch = robot.batch()
        batch.get_my_id()
        batch.step()
        with pytest.raises(arena.Timeout):
            batch.run()
        assert not robot.connected


def test_against_an_older_server_a_batch_goes_one_request_at_a_time():
    with ScriptedPeer() as peer:
        peer.script("encoder\nleft", ["250"])
        peer.script("step\n3", ["17"])
        peer.script("getMyId\n", ["2"])
        robot = arena.Robot("Stary", "127.0.0.1", peer.port, timeout=20)
        batch = robot.batch()
        batch.set_motors(5, -5)
        encoder = batch.read_left_encoder()
        tick = batch.step(3)
        ident = batch.get_my_id()
        assert batch.run() == [None, None, 250, 17, 2]
        assert (encoder.value, tick.value, ident.value) == (250, 17, 2)
        assert not robot.pipelining
        # "replyEnd 1" once, alone; then the batch's requests.
        assert peer.requests() == [
            "connect\nStary",
            "replyEnd\n1",
            "setLeftMotor\n5",
            "setRightMotor\n-5",
            "encoder\nleft",
            "step\n3",
            "getMyId\n",
        ]
        assert Batch(robot).run() == []
        batch = robot.batch()
        batch.get_my_id()
        assert batch.run() == [2] and len(peer.requests()) == 8
        robot.close()


def test_against_an_older_server_robots_together_go_request_by_request():
    with ScriptedPeer() as first_peer, ScriptedPeer() as second_peer:
        robots = [arena.Robot(n, "127.0.0.1", p.port, timeout=20) for n, p in (("A", first_peer), ("B", second_peer))]
        batches = [robot.batch() for robot in robots]
        for batch in batches:
            batch.set_motors(1, 2)
        assert run_batches(batches) == [[None, None], [None, None]]
        assert first_peer.requests()[1:] == ["replyEnd\n1", "setLeftMotor\n1", "setRightMotor\n2"]
        for robot in robots:
            robot.close()


def test_arguments_no_request_can_carry_are_refused_when_queued(server):
    with server.robot("Kontrola", timeout=20) as robot:
        batch = robot.batch()
        with pytest.raises(ValueError):
            batch.send_command("led", "1" * 5000)
        with pytest.raises(ValueError):
            batch.set_left_motor(2**31)
        with pytest.raises(TypeError):
            batch.step(1.5)
        assert len(batch) == 0


def episode(env, seed, actions):
    observation, _ = env.reset(seed=seed)
    seen = [observation]
    for action in actions:
        observation, reward, terminated, truncated, info = env.step(action)
        seen.append((observation, reward, terminated, truncated, info["tick"], info["alive"], info["states"]))
    return seen


def test_the_pipelined_environment_observes_what_the_plain_one_does(binary):  # noqa: F811
    actions = [[((37 * k + 11 * i) % 255 - 127, (53 * k - 7 * i) % 255 - 127) for i in range(4)] for k in range(60)]
    runs = []
    for pipeline in (True, False):
        with arena.ArenaEnv(4, server_binary=binary, max_steps=1000, pipeline=pipeline) as env:
            runs.append(episode(env, 3, actions))
            assert all(robot.pipelining == pipeline for robot in env.robots)
    assert runs[0] == runs[1]
    assert runs[0][-1][0] != runs[0][0]
