"""A control program for the batch tests, configured by the ARENA_* environment
alone: its robots drive with powers drawn from ARENA_SEED and scaled by
--gain, a step at a time, until the run ends. --fault makes it misbehave
after --after steps: crash (SIGABRT), fail (exit 4 with a line on standard
error), hang (stops stepping and sleeps), exit (ends well at once), kill-parent
(kills the process that started it, as a Dask worker lost mid-run)."""

import argparse
import os
import random
import signal
import sys
import time

import arena
from arena import environment

parser = argparse.ArgumentParser()
parser.add_argument("--gain", type=float, default=1.0)
parser.add_argument("--robots", type=int, default=1)
parser.add_argument("--fault", choices=["none", "crash", "fail", "hang", "exit", "kill-parent"], default="none")
parser.add_argument("--after", type=int, default=5)
parser.add_argument("--tag", default="")
args = parser.parse_args()

draw = random.Random(environment.seed())
robots = [arena.Robot(timeout=30) for _ in range(args.robots)]
for robot in robots:
    robot.set_motors(int(40 * args.gain) + draw.randrange(10), int(40 * args.gain) + draw.randrange(10))
steps = 0
try:
    while True:
        if steps == args.after:
            if args.fault == "crash":
                os.kill(os.getpid(), signal.SIGABRT)
            if args.fault == "fail":
                print("driver: giving up on purpose", file=sys.stderr, flush=True)
                sys.exit(4)
            if args.fault == "hang":
                time.sleep(3600)
            if args.fault == "kill-parent":
                os.kill(os.getppid(), signal.SIGKILL)
                sys.exit(5)
            if args.fault == "exit":
                for robot in robots:
                    robot.close()
                sys.exit(0)
        arena.step_all(robots, 1)
        steps += 1
except arena.ConnectionLost:
    # The server ended the run.
    sys.exit(3)
