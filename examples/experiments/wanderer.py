"""An obstacle avoider in Python for examples/experiments/sweep.json: each
motor is driven by the proximity sensors of the other side, scaled by
--gain, one simulation tick per control step. Configured by the batch
through ARENA_HOST, ARENA_PORT, ARENA_NAME, ARENA_START and ARENA_LOCKSTEP;
ARENA_SEED picks the cruise power a little, so runs differ by seed."""

import argparse
import random
import sys

import arena
from arena import environment

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--gain", type=float, default=1.0, help="how hard the sensors steer (default 1)")
args = parser.parse_args()

cruise = 30 + random.Random(environment.seed()).randrange(8)
try:
    with arena.Robot(timeout=30) as robot:
        while True:
            seen = [robot.get_sensor_value(i) / 1000.0 for i in range(8)]
            growing = max(seen[0], seen[1], 0.5 * seen[2])
            falling = max(seen[7], seen[6], 0.5 * seen[5])
            ahead = max(seen[0], seen[7])
            forward = cruise * (1.0 - 1.6 * ahead)
            turn = 70.0 * args.gain * (growing - falling)
            robot.set_motors(int(forward - turn), int(forward + turn))
            robot.step(1)
except arena.ConnectionLost:
    # The batch ended the run at its last tick.
    sys.exit(0)
