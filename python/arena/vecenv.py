"""``ArenaVecEnv``: many copies of ``ArenaEnv``'s task stepped in-process,
in the shape of Gymnasium 1.0's ``VectorEnv``."""

import math
import random

import numpy as np

from . import spaces
from .env import FULL_POWER, OWN_FIELDS, start_places
from .sim import GoalTask, VecArena

try:
    from gymnasium.vector import VectorEnv as _VectorEnvBase
except ImportError:
    _VectorEnvBase = object


class ArenaVecEnv(_VectorEnvBase):
    """``num_envs`` environments of ``ArenaEnv``'s task, each an arena of
    ``n_robots`` robots of its own, stepped together by ``arena.sim``.

    The observation, action, reward, termination and truncation are
    ``ArenaEnv``'s (computed in C++): observations float32 (num_envs,
    n_robots, 8 + 2 * (n_robots - 1)), actions integers (num_envs, n_robots,
    2) clipped to -127..127 ((num_envs, 2) taken too with one robot). Start
    places are drawn by ``arena.env.start_places`` from a ``random.Random``
    per environment, seeded with seed + i. An environment that terminated
    or was truncated is reset by the next ``step`` (Gymnasium 1.0's
    next-step autoreset): its action is ignored and that step returns its
    first observation, reward 0, neither terminated nor truncated.

    ``threads`` spreads the arenas over that many threads (the results are
    the same for any number); ``world`` a world file, as ``arenasrv
    --world``. A policy trained here runs unchanged on ``ArenaEnv`` with the
    same arguments, one row of the batch at a time.
    """

    metadata = {"render_modes": [], "autoreset_mode": "NextStep"}
    render_mode = None

    def __init__(
        self,
        num_envs=1,
        n_robots=1,
        *,
        max_steps=500,
        ticks_per_step=1,
        goal=(15.0, 0.0),
        goal_radius=1.0,
        threads=1,
        world=None,
        copy=True,
    ):
        if n_robots < 1:
            raise ValueError("n_robots must be at least 1")
        self.num_envs = int(num_envs)
        self.n_robots = int(n_robots)
        self.max_steps = int(max_steps)
        self.ticks_per_step = int(ticks_per_step)
        self.goal = (float(goal[0]), float(goal[1]))
        self.goal_radius = float(goal_radius)
        self.copy = copy
        self.observation_fields = OWN_FIELDS + tuple(
            f"{kind}_{k}" for k in range(self.n_robots - 1) for kind in ("distance", "bearing")
        )
        row = (self.n_robots, len(self.observation_fields))
        self.single_observation_space = spaces.box(-math.inf, math.inf, row, "float32")
        self.single_action_space = spaces.box(-FULL_POWER, FULL_POWER, (self.n_robots, 2), "int32")
        self.observation_space = spaces.batch(self.single_observation_space, self.num_envs)
        self.action_space = spaces.batch(self.single_action_space, self.num_envs)

        self.arena = VecArena(self.num_envs, self.n_robots, world, threads)
        self._task = GoalTask(
            self.arena, self.goal[0], self.goal[1], self.goal_radius, self.max_steps, self.ticks_per_step
        )
        self._rngs = [random.Random() for _ in range(self.num_envs)]
        self._starts = np.zeros((self.num_envs, self.n_robots, 3), dtype=np.float32)
        self._pending = np.zeros(self.num_envs, dtype=bool)
        self._ready = False

    def _draw(self, i):
        self._starts[i] = start_places(self._rngs[i], self.n_robots, self.goal, self.goal_radius)

    def _out(self, array):
        return array.copy() if self.copy else array

    def _infos(self):
        # Gymnasium's vector infos: an array per key, and "_key" saying which environments have it.
        infos = {"step": self._task.steps, "alive": self._task.alive, "reached": self._task.reached}
        every = np.ones(self.num_envs, dtype=bool)
        infos.update({f"_{key}": every for key in list(infos)})
        return infos

    def reset(self, *, seed=None, options=None):
        """Starts every environment: environment i's start places drawn with
        seed + i (an int seed; a list gives one seed per environment), or
        taken from ``options["starts"]`` ((num_envs, n_robots, 3) of x, y,
        heading). Returns (observations, infos)."""
        if seed is not None:
            seeds = list(seed) if isinstance(seed, (list, tuple)) else [seed + i for i in range(self.num_envs)]
            if len(seeds) != self.num_envs:
                raise ValueError(f"seed must give {self.num_envs} seeds, got {len(seeds)}")
            self._rngs = [random.Random(s) for s in seeds]
        starts = (options or {}).get("starts")
        if starts is not None:
            self._starts[...] = np.asarray(starts, dtype=np.float32).reshape(self._starts.shape)
        else:
            for i in range(self.num_envs):
                self._draw(i)
        self._task.reset(self._starts)
        self._pending[:] = False
        self._ready = True
        return self._out(self._task.observations), self._infos()

    def step(self, actions):
        """One step of every environment. Returns (observations, rewards,
        terminations, truncations, infos)."""
        if not self._ready:
            raise RuntimeError("call reset() before step()")
        actions = np.asarray(actions)
        if self.n_robots == 1 and actions.shape == (self.num_envs, 2):
            actions = actions.reshape(self.num_envs, 1, 2)
        if actions.dtype.kind == "f":
            # As ArenaEnv takes them: int() of each power, then clipped.
            if not np.isfinite(actions).all():
                raise ValueError("actions must be finite")
            actions = np.trunc(actions).clip(-FULL_POWER, FULL_POWER).astype(np.int32)
        for i in np.flatnonzero(self._pending):
            self._draw(i)
        self._task.step(actions, self._pending, self._starts)
        terminations = self._task.terminations
        truncations = self._task.truncations
        self._pending = terminations | truncations
        return (
            self._out(self._task.observations),
            self._out(self._task.rewards),
            self._out(terminations),
            self._out(truncations),
            self._infos(),
        )

    def close(self, **kwargs):
        self._ready = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
