"""One ArenaEnv episode with a random policy; prints its return.

    PYTHONPATH=python /usr/bin/python3 python/examples/random_episode.py [--robots N] [--seed S]
"""

import argparse
import random

import arena


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--robots", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=200)
    args = parser.parse_args()

    policy = random.Random(args.seed)
    with arena.ArenaEnv(args.robots, max_steps=args.steps) as env:
        observation, info = env.reset(seed=args.seed)
        total, steps, done = 0.0, 0, False
        while not done:
            action = [(policy.randint(-127, 127), policy.randint(-127, 127)) for _ in range(args.robots)]
            observation, reward, terminated, truncated, info = env.step(action)
            total += reward
            steps += 1
            done = terminated or truncated
        print(f"return {total:.3f} after {steps} steps (tick {info['tick']}), alive {info['alive']}")


if __name__ == "__main__":
    main()
