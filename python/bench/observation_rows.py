"""Microseconds per call of ArenaEnv's observation rows in the compiled
module, for 10 and 100 robots at random places, as bytes (for numpy) and as
tuples of floats (without Gymnasium); the best of several repeats.

    PYTHONPATH=python taskset -c 6 /usr/bin/python3 python/bench/observation_rows.py
"""

import random
import time

from arena.native import native_function
from arena.records import RobotRecord


def main():
    rows = native_function("observation_rows")
    if rows is None:
        raise SystemExit("the compiled module is not built (build/python)")
    rng = random.Random(3)
    for n in (10, 100):
        states = [
            RobotRecord(0, 0, 0, 0, rng.uniform(-20, 20), rng.uniform(-20, 20), rng.uniform(-3, 3),
                        0.0, 0.0, 0, 0, 0, 0, 0, 0, (0,) * 8, False, False)  # fmt: skip
            for _ in range(n)
        ]
        alive = [True] * n
        calls = 100_000 // n
        for tuples in (False, True):
            best = float("inf")
            for _ in range(7):
                start = time.perf_counter()
                for _ in range(calls):
                    rows(states, alive, tuples)
                best = min(best, (time.perf_counter() - start) / calls)
            print(f"{n:>4} robots, {'tuples' if tuples else 'bytes':>6}: {best * 1e6:8.1f} µs")


if __name__ == "__main__":
    main()
