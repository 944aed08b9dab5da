"""Reinforcement-learning environments in the shape of Gymnasium's ``Env`` and
PettingZoo's parallel API, over one lockstep server and N robots."""

import math
import random

from . import spaces as _arena_spaces
from .batch import Batch, exchange_together, raise_first, run_batches
from .native import native_function
from .numbertext import float_to_string
from .observation import NumpyRows, bearing, numpy_module, python_rows, python_values  # noqa: F401  (bearing: arena.env.bearing)
from .records import parse_state_replies
from .robot import Robot, step_all, step_count
from .server import Server

try:  # Gymnasium is optional; without it the environment uses tuples.
    import gymnasium as _gym
    import numpy as _np
    from gymnasium import spaces as _spaces

    _EnvBase = _gym.Env
except ImportError:
    _gym = None
    _np = None
    _spaces = None
    _EnvBase = object

# Full scale of a motor power; actions are clipped to -FULL_POWER..FULL_POWER.
FULL_POWER = 127

# Per robot, before the distance and bearing of every other robot.
OWN_FIELDS = (
    "x",
    "y",
    "heading",
    "left_speed",
    "right_speed",
    "left_encoder",
    "right_encoder",
    "alive",
)

# Where the simulation puts an eliminated robot, in x and in y.
PARKING = 1000000.0

# From this many robots on, the observation is computed with numpy where
# numpy is there (the same values); below it the arrays cost more than they
# save.
NUMPY_ROWS_FROM = 16

# A pipelined step's requests on one connection: left and right motor
# powers, ticks.
_STEP_REQUESTS = b"setLeftMotor\n%d\0setRightMotor\n%d\0step\n%d\0getState\n\0"

# Start places lie at least this far apart (the collision distance is 1).
START_SPACING = 2.0


def start_places(rng, n_robots, goal, goal_radius):
    """(x, y, heading) of ``n_robots`` robots drawn from ``rng`` (a
    ``random.Random``): in a square about the origin, at least 2 units apart
    and 2 units beyond the goal's radius; coordinates rounded to 0.001,
    headings to 0.0001."""
    half = max(5.0, 2.0 * math.sqrt(n_robots))
    places = []
    for _ in range(n_robots):
        for _attempt in range(100_000):
            x = round(rng.uniform(-half, half), 3)
            y = round(rng.uniform(-half, half), 3)
            clear = all(math.hypot(x - px, y - py) >= START_SPACING for px, py, _ in places)
            if clear and math.hypot(x - goal[0], y - goal[1]) >= goal_radius + START_SPACING:
                break
        else:
            raise RuntimeError("no free start place found")
        places.append((x, y, round(rng.uniform(-math.pi, math.pi), 4)))
    return places


class ArenaEnv(_EnvBase):
    """N robots on one lockstep server, one environment step per ``ticks_per_step`` ticks.

    ``server``: None to start an own ``arena.Server`` (``--lockstep
    --start-after n_robots --no-script --io-threads 1``, stopped by
    ``close()``); an ``arena.Server``; or
    a (host, port) pair of a server started with ``--lockstep --start-after
    n_robots``. The robots connect at the first ``reset``.

    Observation: one row per robot, floats in this order: x, y, heading
    (radians), left and right wheel speed, left and right encoder, alive (1 or
    0), then for every other robot in robot order its distance and its
    bearing (radians, -pi to pi, 0 ahead). Rows have ``8 + 2 * (n_robots - 1)``
    values. Action: one (left, right) pair of motor powers per robot,
    integers with 127 full scale, clipped to -127..127; with one robot a bare
    pair is taken too.

    The example task, meant to be replaced by overriding ``robot_reward`` and
    ``robot_done``: reach the point ``goal`` (within ``goal_radius``) without
    being eliminated. A robot earns its progress towards the goal in length
    units each step, +10 when it reaches the goal, -10 when it is eliminated;
    the reward is the sum over the robots. The episode terminates when a robot
    has reached the goal or every robot is out, and is truncated after
    ``max_steps`` steps.

    With ``pipeline`` true (the default) a step sends each robot's motor
    powers, "step" and "getState" in one write per connection, once the
    server has agreed to end its replies with NUL bytes ("replyEnd"); a server
    without the command, or ``pipeline=False``, gets them as four round trips.

    With Gymnasium importable the class is a ``gymnasium.Env`` with Box spaces
    and numpy observations; without it the same class works with tuples.
    """

    metadata = {"render_modes": []}
    render_mode = None

    def __init__(
        self,
        n_robots=1,
        server=None,
        *,
        max_steps=500,
        ticks_per_step=1,
        goal=(15.0, 0.0),
        goal_radius=1.0,
        names=None,
        timeout=30.0,
        server_binary=None,
        pipeline=True,
    ):
        if n_robots < 1:
            raise ValueError("n_robots must be at least 1")
        self.n_robots = int(n_robots)
        self.max_steps = int(max_steps)
        self.ticks_per_step = int(ticks_per_step)
        self.goal = (float(goal[0]), float(goal[1]))
        self.goal_radius = float(goal_radius)
        self.names = list(names) if names is not None else [f"robot{i}" for i in range(self.n_robots)]
        if len(self.names) != self.n_robots:
            raise ValueError("names must give one name per robot")
        self.timeout = timeout
        self.pipeline = bool(pipeline)
        self.observation_fields = OWN_FIELDS + tuple(
            f"{kind}_{k}" for k in range(self.n_robots - 1) for kind in ("distance", "bearing")
        )
        self.observation_shape = (self.n_robots, len(self.observation_fields))
        self.action_shape = (self.n_robots, 2)
        self.observation_space = _arena_spaces.box(-math.inf, math.inf, self.observation_shape, "float32")
        self.action_space = _arena_spaces.box(-FULL_POWER, FULL_POWER, self.action_shape, "int32")

        self._own_server = None
        if server is None:
            # No animation script: nobody would read it, and it costs a frame a
            # tick. One I/O thread: this one thread drives every connection in
            # turn, and one I/O thread serves them in the same turn without a
            # hand-off between threads (on 13 cores faster at 10 and 100
            # robots, with a fraction of the processor time; on 2 the same).
            self._own_server = Server(
                server_binary,
                lockstep=True,
                start_after=self.n_robots,
                script=False,
                args=("--io-threads", "1"),
            )
            self._address = ("127.0.0.1", self._own_server.robot_port)
        elif isinstance(server, Server):
            self._address = ("127.0.0.1", server.robot_port)
        else:
            self._address = (server[0], int(server[1]))
        self.robots = []
        self._numpy_rows = None  # a NumpyRows, made at the first observation that uses it
        self._rng = None
        self._steps = 0
        self.states = []
        self.alive = []
        self.reached = []
        self._distances = []
        self.tick = 0
        self.ids = []
        self.rewards = []

    # ---- The task: override these ----

    def start_places(self, rng):
        """(x, y, heading) of every robot for a new episode, drawn from ``rng``
        (a ``random.Random``) by ``start_places`` of this module."""
        return start_places(rng, self.n_robots, self.goal, self.goal_radius)

    def robot_reward(self, i, state, alive, was_alive, distance, previous_distance, reached_now):
        """Reward of robot ``i`` for the last step. An eliminated robot is
        parked far away, so its last step earns no progress, only the penalty."""
        reward = previous_distance - distance if was_alive and alive else 0.0
        if reached_now:
            reward += 10.0
        if was_alive and not alive:
            reward -= 10.0
        return reward

    def robot_done(self, i):
        """True when robot ``i`` is out of the episode: eliminated or at the goal."""
        return not self.alive[i] or self.reached[i]

    def episode_done(self):
        """True when the episode terminates: a robot has reached the goal, or
        every robot is out."""
        return any(self.reached) or not any(self.alive)

    # ---- The environment ----

    def _all(self, requests):
        # One request on every connection, then every reply: the server works
        # on all of them at once.
        for robot, request in zip(self.robots, requests):
            robot._send(request)
        return [robot._receive() for robot in self.robots]

    def _connect(self):
        host, port = self._address
        try:
            for name in self.names:
                self.robots.append(Robot(name, host, port, timeout=self.timeout))
        except BaseException:
            self._close_robots()
            raise
        self.ids = [robot.get_my_id() for robot in self.robots]

    def reset(self, seed=None, options=None):
        """Starts an episode: every robot registers again ("connect") and is
        placed at its start place, drawn from ``seed`` (or ``options["starts"]``,
        a list of (x, y, heading)); then one tick runs so that the observation
        shows the new places. Returns (observation, info)."""
        if _gym is not None:
            super().reset(seed=seed)
        if seed is not None:
            self._rng = random.Random(seed)
        elif self._rng is None:
            self._rng = random.Random()
        starts = (options or {}).get("starts") or self.start_places(self._rng)
        if len(starts) != self.n_robots:
            raise ValueError("starts must give one place per robot")
        if not self.robots:
            self._connect()
        else:
            self._all(f"connect\n{name}" for name in self.names)
        self._all(f"positionX\n{float_to_string(x)}" for x, _, _ in starts)
        self._all(f"positionY\n{float_to_string(y)}" for _, y, _ in starts)
        self._all(f"rotation\n{float_to_string(h)}" for _, _, h in starts)
        self._steps = 0
        self.alive = [True] * self.n_robots
        self.reached = [False] * self.n_robots
        self._advance()
        self._distances = [self._goal_distance(s) for s in self.states]
        return self._observation(), self._info()

    def step(self, action):
        """Sets every robot's motor powers, runs ``ticks_per_step`` ticks and
        observes. Returns (observation, reward, terminated, truncated, info)."""
        if not self.robots:
            raise RuntimeError("call reset() before step()")
        powers = self._powers(action)
        was_alive = self.alive
        if self.pipeline:
            self._advance_pipelined(powers)
        else:
            self._all(f"setLeftMotor\n{left}" for left, _ in powers)
            self._all(f"setRightMotor\n{right}" for _, right in powers)
            self._advance()
        self._steps += 1
        rewards = []
        reached = list(self.reached)
        alive = self.alive
        distances = self._distances
        goal_distance = self._goal_distance
        for i, state in enumerate(self.states):
            distance = goal_distance(state)
            reached_now = alive[i] and not reached[i] and distance <= self.goal_radius
            if reached_now:
                reached[i] = True
            rewards.append(
                float(self.robot_reward(i, state, alive[i], was_alive[i], distance, distances[i], reached_now))
            )
            distances[i] = distance
        self.reached = reached
        self.rewards = rewards
        terminated = bool(self.episode_done())
        truncated = not terminated and self._steps >= self.max_steps
        return self._observation(), sum(rewards), terminated, truncated, self._info()

    def _advance(self):
        # "step" on every connection before any reply is read: the lockstep
        # tick waits for all of them.
        self.tick = max(step_all(self.robots, self.ticks_per_step))
        for robot in self.robots:
            robot._send("getState\n")
        self.states = parse_state_replies([robot._state_text() for robot in self.robots])
        self._check_alive()

    def _advance_pipelined(self, powers):
        # Powers, "step" and "getState" in one write per connection; every
        # write goes out before any reply is read, as the lockstep tick waits
        # for every connection's "step".
        robots = self.robots
        # Every robot is asked (a list, not a generator), once per connection:
        # each keeps the server's answer.
        if all([robot._ask_reply_end() for robot in robots]):
            n = step_count(self.ticks_per_step)
            writes = [_STEP_REQUESTS % (left, right, n) for left, right in powers]
            failures = [None] * len(robots)
            replies = exchange_together(robots, writes, [4] * len(robots), failures)
            raise_first(failures)
            ticks = [robot._tick_reply(tick) for robot, (_, _, tick, _) in zip(robots, replies)]
            states = parse_state_replies([state for _, _, _, state in replies])
        else:
            ticks, states = self._step_batches(powers)
        self.tick = max(ticks)
        self.states = states
        self._check_alive(ask_again=False)

    def _step_batches(self, powers):
        # The same calls as batches, which a server without "replyEnd" gets
        # one request at a time; the tick numbers and the states.
        batches = []
        for robot, (left, right) in zip(self.robots, powers):
            batch = Batch(robot)
            batch.set_motors(left, right)
            batch.step(self.ticks_per_step)
            batch.get_state()
            batches.append(batch)
        results = run_batches(batches)
        return [values[2] for values in results], [values[3] for values in results]

    def _check_alive(self, ask_again=True):
        # Between two resets a robot of this environment leaves the game only
        # by elimination, which parks it at the parking place; so only a robot
        # seen there is asked whether it is still alive. Nor does an
        # eliminated robot come back before the next reset, so without
        # ask_again a robot already out is not asked again.
        parked = [
            i
            for i, s in enumerate(self.states)
            if s.x == PARKING and s.y == PARKING and (ask_again or self.alive[i])
        ]
        alive = [True] * self.n_robots if ask_again else list(self.alive)
        for i in parked:
            self.robots[i]._send("amIAlive\n")
        for i in parked:
            alive[i] = self.robots[i]._receive() == "1"
        self.alive = alive

    def _powers(self, action):
        if hasattr(action, "tolist"):
            action = action.tolist()
        action = list(action)
        if self.n_robots == 1 and len(action) == 2 and not hasattr(action[0], "__len__"):
            action = [action]
        if len(action) != self.n_robots:
            raise ValueError(f"an action needs {self.n_robots} (left, right) pairs, got {len(action)}")
        powers = []
        for left, right in action:
            left = int(left)
            right = int(right)
            powers.append(
                (
                    -FULL_POWER if left < -FULL_POWER else FULL_POWER if left > FULL_POWER else left,
                    -FULL_POWER if right < -FULL_POWER else FULL_POWER if right > FULL_POWER else right,
                )
            )
        return powers

    def _goal_distance(self, state):
        return math.hypot(state.x - self.goal[0], state.y - self.goal[1])

    def _rows(self):
        return python_rows(self.states, self.alive)

    def _observation(self):
        native = native_function("observation_rows")
        if native is not None:
            # The same rows computed in C++.
            if _np is not None:
                values = native(self.states, self.alive, False)
                return _np.frombuffer(values, dtype=_np.float32).reshape(self.observation_shape)
            return tuple(native(self.states, self.alive, True))
        if self.n_robots >= NUMPY_ROWS_FROM and numpy_module() is not None:
            if self._numpy_rows is None:
                self._numpy_rows = NumpyRows(self.n_robots)
            rows = self._numpy_rows(self.states, self.alive)
            return rows if _np is not None else tuple(map(tuple, rows.tolist()))
        if _np is not None:
            values = python_values(self.states, self.alive)
            return _np.frombuffer(values, dtype=_np.float32).reshape(self.observation_shape)
        return tuple(self._rows())

    def _info(self):
        return {
            "tick": self.tick,
            "step": self._steps,
            "ids": list(self.ids),
            "states": list(self.states),
            "alive": list(self.alive),
            "reached": list(self.reached),
            "goal": self.goal,
        }

    def _close_robots(self):
        for robot in self.robots:
            robot.close()
        self.robots = []

    def close(self):
        """Ends every robot's connection ("finish") and stops the own server."""
        self._close_robots()
        if self._own_server is not None:
            self._own_server.close()
            self._own_server = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class ArenaParallelEnv:
    """The same environment in the shape of PettingZoo's parallel API: agents
    "robot_0", "robot_1", ..., and dicts keyed by agent for observations
    (one row each), actions ((left, right) pairs), rewards, terminations,
    truncations and infos. Takes the arguments of ``ArenaEnv``."""

    metadata = {"render_modes": [], "name": "arena_parallel_v0"}

    def __init__(self, n_robots=2, server=None, **options):
        self.env = ArenaEnv(n_robots, server, **options)
        self.possible_agents = [f"robot_{i}" for i in range(n_robots)]
        self.agents = list(self.possible_agents)

    def observation_space(self, agent):
        return _arena_spaces.box(-math.inf, math.inf, (self.env.observation_shape[1],), "float32")

    def action_space(self, agent):
        return _arena_spaces.box(-FULL_POWER, FULL_POWER, (2,), "int32")

    def _split(self, observation):
        return {agent: observation[i] for i, agent in enumerate(self.possible_agents)}

    def reset(self, seed=None, options=None):
        observation, info = self.env.reset(seed=seed, options=options)
        self.agents = list(self.possible_agents)
        return self._split(observation), {agent: dict(info) for agent in self.agents}

    def step(self, actions):
        pairs = [actions.get(agent, (0, 0)) for agent in self.possible_agents]
        observation, _, terminated, truncated, info = self.env.step(pairs)
        rewards = {a: self.env.rewards[i] for i, a in enumerate(self.possible_agents)}
        terminations = {a: terminated or self.env.robot_done(i) for i, a in enumerate(self.possible_agents)}
        truncations = {a: truncated for a in self.possible_agents}
        infos = {a: dict(info) for a in self.possible_agents}
        self.agents = [a for a in self.possible_agents if not (terminations[a] or truncations[a])]
        return self._split(observation), rewards, terminations, truncations, infos

    def close(self):
        self.env.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
