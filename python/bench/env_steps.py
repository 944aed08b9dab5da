"""Environment steps per second of arena.ArenaEnv for 1, 10 and 100 robots,
pipelined (the default) and with ``pipeline=False``, in the same run.

    PYTHONPATH=python /usr/bin/python3 python/bench/env_steps.py [--robots 1 10 100] [--seconds 5]

Each robot gets a random (left, right) action every step (drawn before the
clock starts); an episode that ends is reset outside the timed part. Prints
one line per robot count and mode: steps, seconds, steps per second and the
time per step, then the ratio of the two modes; and first the floor: the
round trip of one request ("getMyId") on one connection to a lockstep server,
since an environment step without pipelining is four round trips on every
connection. The two modes take turns (``--turns`` each, of equal length),
and each line is the best of its turns, so that a slow moment of a shared
machine hurts neither mode alone; the ratio of the two medians follows.
"""

import argparse
import os
import random
import statistics
import time

import arena


def measure(n_robots, seconds, binary, pipeline):
    rng = random.Random(n_robots)
    actions = [[(rng.randint(-127, 127), rng.randint(-127, 127)) for _ in range(n_robots)] for _ in range(256)]
    with arena.ArenaEnv(n_robots, server_binary=binary, max_steps=10**9, pipeline=pipeline) as env:
        env.reset(seed=1)
        for k in range(50):  # warm up
            env.step(actions[k % 256])
        steps = 0
        spent = 0.0
        while spent < seconds:
            start = time.perf_counter()
            for k in range(100):
                _, _, terminated, truncated, _ = env.step(actions[(steps + k) % 256])
                if terminated or truncated:
                    break
            spent += time.perf_counter() - start
            steps += k + 1
            if terminated or truncated:
                env.reset()
    return steps, spent


def floor(binary, count=2000):
    with arena.Server(binary, lockstep=True) as server, server.robot(timeout=30) as robot:
        for _ in range(100):
            robot.get_my_id()
        start = time.perf_counter()
        for _ in range(count):
            robot.get_my_id()
        return (time.perf_counter() - start) / count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--robots", type=int, nargs="+", default=[1, 10, 100])
    parser.add_argument("--seconds", type=float, default=5.0, help="timed seconds per robot count and mode")
    parser.add_argument("--turns", type=int, default=5, help="turns per robot count and mode")
    parser.add_argument("--server", default=None, help="arenasrv binary (default: the package's search)")
    args = parser.parse_args()
    print(f"cores available: {len(os.sched_getaffinity(0))}, load average: {os.getloadavg()[0]:.1f}")
    print(f"floor: one round trip {floor(args.server) * 1e6:.0f} µs")
    print(f"{'robots':>6} {'mode':>9} {'steps':>8} {'seconds':>8} {'steps/s':>9} {'µs/step':>9}")
    turns = max(1, args.turns)
    for n in args.robots:
        runs = {True: [], False: []}
        for _turn in range(turns):
            for pipeline in (True, False):
                runs[pipeline].append(measure(n, args.seconds / turns, args.server, pipeline))
        best = {}
        for pipeline in (True, False):
            steps, spent = best[pipeline] = max(runs[pipeline], key=lambda run: run[0] / run[1])
            mode = "pipelined" if pipeline else "plain"
            print(f"{n:>6} {mode:>9} {steps:>8} {spent:>8.2f} {steps / spent:>9.0f} {spent / steps * 1e6:>9.0f}")
        ratio = (best[True][0] / best[True][1]) / (best[False][0] / best[False][1])
        medians = [statistics.median(steps / spent for steps, spent in runs[pipeline]) for pipeline in (True, False)]
        print(f"{n:>6} {'ratio':>9} {ratio:>36.2f}   (of the medians: {medians[0] / medians[1]:.2f})")


if __name__ == "__main__":
    main()
