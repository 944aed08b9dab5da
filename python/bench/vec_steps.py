"""The simulation in-process (arena.sim) side by side with the server's own
tick and with ArenaEnv over TCP, in one run.

    PYTHONPATH=python:build/python /usr/bin/python3 python/bench/vec_steps.py [--build build] [--seconds 3]

Prints, each measured here and now:
1. VecArena(1024, 1), one thread, through the Python call, in robot updates
   per second, beside arena_bench's tick of 1,000 robots (BM_TickSpread,
   best of three runs around it): the ratio per robot.
2. VecArena(1024, 16) on one and on eight threads: the ratio.
3. The same in examples/worlds/walled.json against the empty plane: the
   ratio, beside world_bench's (BM_TickInWorld against BM_TickWithoutWorld,
   1,000 robots).
4. ArenaVecEnv(1024 environments) against ArenaEnv over TCP on the same
   task (1 and 10 robots): environment steps per second and the ratio.
5. The resident memory before and after 10 M robot steps of ArenaVecEnv
   (1,024 environments of one robot, with autoresets).
"""

import argparse
import json
import os
import subprocess
import time
from pathlib import Path

import numpy as np

import arena
from arena import sim
from arena.vecenv import ArenaVecEnv

TREE = Path(__file__).resolve().parents[2]
WALLED = str(TREE / "examples" / "worlds" / "walled.json")


def google_bench(binary, pattern):
    """{name: real time in µs} of the benchmarks of `binary` matching `pattern`."""
    out = subprocess.run(
        [binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
        check=True, capture_output=True, text=True,
    ).stdout
    return {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"]}


def rate(call, seconds):
    """Calls per second of `call` over about `seconds`, best of three slices."""
    best = 0.0
    for _ in range(3):
        count, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds / 3:
            for _ in range(20):
                call()
            count += 20
        best = max(best, count / (time.perf_counter() - start))
    return best


def vec_rate(arenas, robots, threads, seconds, world=None):
    v = sim.VecArena(arenas, robots, world=world, threads=threads)
    rng = np.random.default_rng(1)
    starts = np.stack([rng.uniform(-9, 9, (arenas, robots)), rng.uniform(-6, 6, (arenas, robots)),
                       rng.uniform(-3.14, 3.14, (arenas, robots))], axis=-1).astype(np.float32)
    actions = rng.integers(-127, 128, (arenas, robots, 2), dtype=np.int32)
    v.reset(starts)
    calls = [0]

    def step():
        v.step(actions)
        calls[0] += 1
        if calls[0] % 200 == 0:  # as simulation_bench: start again before all are out
            v.reset(starts)

    return rate(step, seconds) * arenas * robots


def rss_kib():
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return -1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(TREE / "build"))
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--skip-tcp", action="store_true", help="leave out the ArenaEnv comparison")
    args = parser.parse_args()
    s = args.seconds
    bench = Path(args.build) / "bench"
    cores = len(os.sched_getaffinity(0))
    print(f"cores available: {cores}, load average: {os.getloadavg()[0]:.1f}")

    # 1. One thread through Python against the core's own tick.
    tick = "BM_TickSpread/1000/real_time"
    core = []
    for _ in range(2):
        core.append(1000 / google_bench(str(bench / "arena_bench"), "BM_TickSpread/1000/")[tick] * 1e6)
        mine = vec_rate(1024, 1, 1, s)
    core.append(1000 / google_bench(str(bench / "arena_bench"), "BM_TickSpread/1000/")[tick] * 1e6)
    best = max(core)
    print(f"VecArena(1024, 1), 1 thread: {mine / 1e6:.2f} M robot updates/s; "
          f"arena_bench tick of 1,000 robots: {best / 1e6:.2f} M/s; ratio {mine / best:.2f}")

    # 2. Threads.
    one = vec_rate(1024, 16, 1, s)
    eight = vec_rate(1024, 16, 8, s)
    print(f"VecArena(1024, 16): 1 thread {one / 1e6:.2f} M/s, 8 threads {eight / 1e6:.2f} M/s; "
          f"ratio {eight / one:.2f} on {cores} cores")

    # 3. The walled world against the empty plane.
    walled = vec_rate(1024, 16, 1, s, WALLED)
    world = google_bench(str(bench / "world_bench"), "BM_Tick(In|Without)World/1000/")
    theirs = world["BM_TickWithoutWorld/1000/real_time"] / world["BM_TickInWorld/1000/real_time"]
    print(f"VecArena(1024, 16) in walled.json: {walled / 1e6:.2f} M/s, {walled / one:.2f} of the empty "
          f"plane; world_bench at 1,000 robots: {theirs:.2f}")

    # 4. ArenaVecEnv against ArenaEnv over TCP, environment steps per second.
    if not args.skip_tcp:
        server = str(Path(args.build) / "server" / "arenasrv")
        for n in (1, 10):
            rng = np.random.default_rng(n)
            with arena.ArenaEnv(n, server_binary=server, max_steps=10**9) as env:
                env.reset(seed=1)
                pair = rng.integers(-127, 128, (n, 2))
                tcp = rate(lambda: env.step(pair), s)
            vec = ArenaVecEnv(1024, n, max_steps=500)
            vec.reset(seed=1)
            batch = rng.integers(-127, 128, (1024, n, 2), dtype=np.int32)
            inproc = rate(lambda: vec.step(batch), s) * 1024
            print(f"{n:>2} robots: ArenaEnv over TCP {tcp:,.0f} env steps/s, ArenaVecEnv(1024) "
                  f"{inproc:,.0f} env steps/s; ratio {inproc / tcp:,.0f}")

    # 5. Memory over 10 M robot steps.
    vec = ArenaVecEnv(1024, 1, max_steps=100)
    vec.reset(seed=2)
    actions = np.random.default_rng(3).integers(-127, 128, (1024, 1, 2), dtype=np.int32)
    for _ in range(200):
        vec.step(actions)
    before = rss_kib()
    start = time.perf_counter()
    calls = 10_000_000 // 1024 + 1
    for _ in range(calls):
        vec.step(actions)
    spent = time.perf_counter() - start
    print(f"ArenaVecEnv(1024, 1): {calls * 1024:,} steps in {spent:.1f} s; "
          f"RSS {before} KiB before, {rss_kib()} KiB after")


if __name__ == "__main__":
    main()
