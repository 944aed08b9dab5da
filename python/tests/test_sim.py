"""arena.sim and ArenaVecEnv: the module's arrays and refusals, the same
arrays for any thread count, and ArenaVecEnv against ArenaEnv on the real
server."""

import math
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import arena
from arena.numbertext import float_to_string

try:
    import numpy as np
    from arena import sim
except ImportError as error:
    # scripts/test.sh builds the module and sets ARENA_REQUIRE_SIM: there a
    # missing module fails instead of skipping.
    if os.environ.get("ARENA_REQUIRE_SIM"):
        raise
    pytest.skip(f"no arena.sim: {error}", allow_module_level=True)

from arena.vecenv import ArenaVecEnv

TREE = Path(__file__).resolve().parents[2]
WALLED = str(TREE / "examples" / "worlds" / "walled.json")


def random_actions(rng, shape):
    return rng.integers(-127, 128, size=shape, dtype=np.int32)


def test_step_returns_the_states_in_arrays_it_owns_and_reuses():
    v = sim.VecArena(3, 2)
    starts = np.array([[[-3, 0, 0], [3, 0, math.pi]]] * 3, dtype=np.float32)
    starts[2, 0, 0] = -4.5
    v.reset(starts)
    first = v.step(np.full((3, 2, 2), 127, dtype=np.int32), ticks=4)
    again = v.step(np.zeros((3, 2, 2), dtype=np.int32))
    assert first is again and first.shape == (3, 2, 25) and first.dtype == np.float32
    assert v.ticks == 5
    assert first[0, 1, sim.STATE_FIELDS.index("id")] == 1
    assert first[0, 0, sim.STATE_FIELDS.index("left_power")] == 0
    # Arena 2 started apart from the others and so moved from elsewhere.
    assert first[2, 0, 4] != first[0, 0, 4] and first[1, 0, 4] == first[0, 0, 4]
    d = v.distances()
    assert d.shape == (3, 2, 2) and d[0, 0, 0] == 0 and d[0, 0, 1] == d[0, 1, 0] > 0
    assert v.alive.shape == (3, 2) and v.alive.all()
    # The recording writer's line of arena 0's robot 1: frame, id, x, ...
    line = v.recording(0, 7).splitlines()[1].split()
    assert line[:2] == ["7", "1"] and float(line[2]) == pytest.approx(first[0, 1, 4], abs=1e-6)


def test_a_reset_with_a_mask_registers_only_those_arenas_again():
    v = sim.VecArena(2, 1)
    v.reset(np.zeros((2, 1, 3), dtype=np.float32))
    v.step(np.full((2, 1, 2), 100, dtype=np.int32), ticks=10)
    moved = v.states[:, 0, 4].copy()
    v.reset(np.full((2, 1, 3), 1.0, dtype=np.float32), mask=np.array([False, True]))
    assert v.states[0, 0, 4] == moved[0] and v.states[1, 0, 4] == 1.0
    assert v.states[1, 0, 7] == 0  # a fresh record: the wheel stands still


def test_the_world_gives_start_places_and_sensors():
    v = sim.VecArena(2, 2, world=WALLED)
    v.reset()
    # Robot 1 has a start place by id in the file: (7, -5, 3.14159).
    assert v.states[0, 1, 4:7].tolist() == pytest.approx([7, -5, 3.14159])
    for _ in range(40):
        v.step(np.full((2, 2, 2), 127, dtype=np.int32))
    assert v.states[:, :, 15:23].max() > 0


@pytest.mark.parametrize("world", [None, WALLED])
def test_one_and_eight_threads_give_identical_arrays(world):
    results = []
    for threads in (1, 8):
        v = sim.VecArena(40, 6, world=world, threads=threads)
        assert v.threads == threads
        rng = np.random.default_rng(3)
        v.reset(rng.uniform(-8, 8, size=(40, 6, 3)).astype(np.float32))
        for step in range(60):
            v.step(random_actions(rng, (40, 6, 2)), ticks=1 + step % 2)
        results.append((v.states.copy(), v.distances().copy(), v.alive.copy()))
    for one, eight in zip(*results):
        assert np.array_equal(one, eight)


def _usable(v):
    v.reset(np.zeros((v.num_arenas, v.robots_per_arena, 3), dtype=np.float32))
    return v.step(np.full((v.num_arenas, v.robots_per_arena, 2), 50, dtype=np.int32))[0, 0, 7] > 0


BAD_STEPS = [
    ("wrong shape", np.zeros((2, 3, 3), dtype=np.int32), "actions must have shape (2, 3, 2), got (2, 3, 3)"),
    ("one axis short", np.zeros((2, 3), dtype=np.int32), "actions must have shape (2, 3, 2), got (2, 3)"),
    ("floats", np.zeros((2, 3, 2), dtype=np.float32), "got float32"),
    ("a list", [[[0, 0]] * 3] * 2, "must be a numpy array of shape (2, 3, 2), got list"),
    ("beyond int32", np.full((2, 3, 2), 2**40, dtype=np.int64), "= 1099511627776 is beyond the int32 range"),
    ("below int32", np.full((2, 3, 2), -(2**31) - 1, dtype=np.int64), "is beyond the int32 range"),
    ("beyond in uint64", np.full((2, 3, 2), 2**63, dtype=np.uint64), "is beyond the int32 range"),
]


@pytest.mark.parametrize("actions,message", [c[1:] for c in BAD_STEPS], ids=[c[0] for c in BAD_STEPS])
def test_a_bad_action_array_is_refused_and_the_batch_stays_usable(actions, message):
    v = sim.VecArena(2, 3)
    with pytest.raises(ValueError) as caught:
        v.step(actions)
    assert message in str(caught.value)
    assert _usable(v)


def test_wider_integers_within_int32_are_taken():
    v = sim.VecArena(1, 1)
    v.reset(np.zeros((1, 1, 3), dtype=np.float32))
    narrow = v.step(np.full((1, 1, 2), 90, dtype=np.int32)).copy()
    w = sim.VecArena(1, 1)
    w.reset(np.zeros((1, 1, 3), dtype=np.float32))
    assert np.array_equal(w.step(np.full((1, 1, 2), 90, dtype=np.int64)), narrow)


BAD_STARTS = [
    ("wrong shape", np.zeros((2, 3, 2), dtype=np.float32), "starts must have shape (2, 3, 3), got (2, 3, 2)"),
    ("float64", np.zeros((2, 3, 3)), "starts must be float32"),
    ("NaN", np.where(np.eye(3, dtype=bool)[None, :1, :], np.nan, 0).repeat(2, 0).repeat(3, 1).astype(np.float32),
     "start place [0, 0] is not finite: (nan, 0, 0)"),
    ("infinite", np.full((2, 3, 3), np.inf, dtype=np.float32), "is not finite"),
]


@pytest.mark.parametrize("starts,message", [c[1:] for c in BAD_STARTS], ids=[c[0] for c in BAD_STARTS])
def test_a_bad_start_array_is_refused_and_changes_nothing(starts, message):
    v = sim.VecArena(2, 3)
    v.reset(np.ones((2, 3, 3), dtype=np.float32))
    before = v.states.copy()
    with pytest.raises(ValueError) as caught:
        v.reset(starts)
    assert message in str(caught.value)
    assert np.array_equal(v.states, before)
    assert _usable(v)


@pytest.mark.parametrize(
    "args,error,message",
    [
        ((0, 1), ValueError, "at least 1 (got 0, 1, 1)"),
        ((1, 0), ValueError, "at least 1 (got 1, 0, 1)"),
        ((1, 1, None, 0), ValueError, "at least 1 (got 1, 1, 0)"),
        ((1, 1, None, 1025), ValueError, "threads must be at most 1024 (got 1025)"),
        ((70000, 70000), ValueError, "are beyond the index range"),
        ((100000, 20000), MemoryError, "100000 arenas of 20000 robots do not fit in memory"),
        ((2, 2, "/nonexistent/w.json"), ValueError, "/nonexistent/w.json: cannot be read as a world file"),
    ],
    ids=["no arena", "no robot", "no thread", "too many threads", "beyond the index range", "beyond memory", "missing world"],
)
def test_a_batch_that_cannot_be_made_raises(args, error, message):
    with pytest.raises(error) as caught:
        sim.VecArena(*args)
    assert message in str(caught.value)


def test_a_bad_world_file_gives_the_readers_line(tmp_path):
    path = tmp_path / "bad.json"
    path.write_text('{"walls": [[0, 0, 0]]}')
    with pytest.raises(ValueError) as caught:
        sim.VecArena(1, 1, world=path)
    text = str(caught.value)
    assert text.startswith(f"{path}: ") and "\n" not in text


def test_a_second_thread_is_refused_while_a_step_runs():
    v = sim.VecArena(256, 16)
    v.reset(np.random.default_rng(1).uniform(-9, 9, (256, 16, 3)).astype(np.float32))
    long_step = threading.Thread(target=v.step, args=(np.full((256, 16, 2), 60, dtype=np.int32), 3000))
    long_step.start()
    refused = None
    while long_step.is_alive() and refused is None:
        try:
            v.distances()
        except RuntimeError as error:
            refused = str(error)
    long_step.join()
    assert refused == "this VecArena is in use by another thread"
    assert v.ticks == 3000 and _usable(v)


def test_negative_ticks_are_refused():
    v = sim.VecArena(1, 1)
    with pytest.raises(ValueError, match="ticks must be 0 or more, got -1"):
        v.step(np.zeros((1, 1, 2), dtype=np.int32), ticks=-1)


def test_without_the_compiled_module_one_message_names_the_packages(tmp_path):
    # A copy of the package with no build beside it, and _arenasim blocked.
    shutil.copytree(TREE / "python" / "arena", tmp_path / "arena")
    code = (
        "import sys; sys.modules['_arenasim'] = None\n"
        "import arena\n"
        "assert arena.Robot and arena.ArenaEnv\n"
        "try:\n    import arena.sim\nexcept ImportError as e:\n    print(e)\n"
    )
    out = subprocess.run(
        [sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, env={"PYTHONPATH": str(tmp_path)}
    )
    assert out.returncode == 0, out.stderr
    assert "is not built or not on the path" in out.stdout
    for package in ("python3-pybind11", "pybind11-dev", "python3-numpy", "python3-dev"):
        assert package in out.stdout


# ---- ArenaVecEnv ----


def test_vecenv_steps_with_next_step_autoreset():
    env = ArenaVecEnv(4, 2, max_steps=3)
    obs, infos = env.reset(seed=5)
    assert obs.shape == (4, 2, 10) and env.observation_space.shape == (4, 2, 10)
    assert env.single_action_space.shape == (2, 2) and env.action_space.shape == (4, 2, 2)
    still = np.zeros((4, 2, 2), dtype=np.int32)
    for _ in range(3):
        obs, rewards, terminations, truncations, infos = env.step(still)
    assert truncations.all() and not terminations.any() and infos["step"].tolist() == [3] * 4
    # The next step starts every environment again from its own generator.
    obs, rewards, terminations, truncations, infos = env.step(np.full((4, 2, 2), 127))
    assert rewards.tolist() == [0.0] * 4 and not truncations.any() and infos["step"].tolist() == [0] * 4
    again = ArenaVecEnv(4, 2, max_steps=3)
    again.reset(seed=5)
    assert not np.array_equal(obs, again.reset(seed=5)[0])
    assert np.array_equal(env.reset(seed=5)[0], again.reset(seed=5)[0])
    # Float powers are taken as ArenaEnv takes them: truncated, then clipped.
    for given, taken in ((300.9, 127), (-0.9, 0), (-55.5, -55)):
        floats = env.step(np.full((4, 2, 2), given))[0]
        assert np.array_equal(floats, again.step(np.full((4, 2, 2), taken))[0]), given
    with pytest.raises(ValueError, match="actions must be finite"):
        env.step(np.full((4, 2, 2), np.nan))


def test_vecenv_matches_arenaenv_on_the_server():
    try:
        binary = arena.find_server()
    except arena.ServerError as error:
        if os.environ.get("ARENA_SERVER"):
            raise
        pytest.skip(str(error))
    n, steps = 3, 60
    rng = np.random.default_rng(9)
    actions = rng.integers(-60, 128, size=(steps, n, 2))
    vec = ArenaVecEnv(1, n, max_steps=25)
    with arena.ArenaEnv(n, server_binary=binary, max_steps=25) as env:
        assert env.observation_space is not None and env.observation_space.shape == vec.single_observation_space.shape
        expected, _ = env.reset(seed=21)
        got, _ = vec.reset(seed=21)
        ended = False
        for k in range(steps + 1):
            compare(np.asarray(expected), got[0], k)
            if k == steps:
                break
            if ended:
                # Next-step autoreset: the vector environment starts again
                # from the same generator as ArenaEnv's reset() without a seed.
                expected, _ = env.reset()
                got, rewards, terminations, truncations, _ = vec.step(actions[k][None])
                assert rewards[0] == 0 and not terminations[0] and not truncations[0]
                ended = False
                continue
            expected, reward, terminated, truncated, _ = env.step(actions[k])
            got, rewards, terminations, truncations, _ = vec.step(actions[k][None])
            assert rewards[0] == pytest.approx(reward, abs=1e-4), k
            assert (terminations[0], truncations[0]) == (terminated, truncated), k
            ended = terminated or truncated
        assert k == steps


def compare(expected, got, k):
    own = len(arena.env.OWN_FIELDS)
    for i in range(expected.shape[0]):
        # Places, headings, speeds and encoders as "getState" prints them; alive exactly.
        assert [float_to_string(v) for v in got[i, :7]] == [float_to_string(v) for v in expected[i, :7]], (k, i)
        assert got[i, 7] == expected[i, 7]
        assert np.allclose(got[i, own:], expected[i, own:], atol=1e-4, rtol=0), (k, i)
