"""A random policy on many environments at once, in-process (ArenaVecEnv):
prints the episodes finished, their mean return and the steps per second.

    PYTHONPATH=python:build/python /usr/bin/python3 python/examples/vec_random.py [--envs N] [--robots N] [--steps N] [--threads N] [--seed S]
"""

import argparse
import time

import numpy as np

from arena.vecenv import ArenaVecEnv


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--envs", type=int, default=256)
    parser.add_argument("--robots", type=int, default=2)
    parser.add_argument("--steps", type=int, default=1000, help="steps of every environment")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    policy = np.random.default_rng(args.seed)
    with ArenaVecEnv(args.envs, args.robots, max_steps=200, threads=args.threads) as env:
        observations, infos = env.reset(seed=args.seed)
        returns = np.zeros(args.envs)
        finished = []
        start = time.perf_counter()
        for _ in range(args.steps):
            actions = policy.integers(-127, 128, size=env.action_space.shape, dtype=np.int32)
            observations, rewards, terminations, truncations, infos = env.step(actions)
            returns += rewards
            ended = terminations | truncations
            finished.extend(returns[ended])
            returns[ended] = 0.0
        spent = time.perf_counter() - start
    mean = f"{np.mean(finished):.3f}" if finished else "none"
    print(f"{len(finished)} episodes finished, mean return {mean}; "
          f"{args.envs * args.steps / spent:,.0f} environment steps/s")


if __name__ == "__main__":
    main()
