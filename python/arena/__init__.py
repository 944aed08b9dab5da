"""Python client of the arena robot simulator.

``Robot``: one robot over one connection to arenasrv, with every call of the
C++ robot library. ``Viewer``: the viewer stream as snapshots of records.
``read_recording``: position files as records. ``Server``: arenasrv as a
child process on free ports. ``ArenaEnv`` and ``ArenaParallelEnv``: N robots
on one lockstep server as a Gymnasium-shaped (PettingZoo-shaped) environment.
"""

from .batch import Batch, Pending, run_batches
from .env import ArenaEnv, ArenaParallelEnv
from .errors import (
    ArenaError,
    CannotConnect,
    ConnectionLost,
    ProtocolError,
    RecordingError,
    ServerError,
    Timeout,
)
from .motion import TURN_IN_PLACE, TURN_LEFT_WHEEL, TURN_RIGHT_WHEEL
from .recording import frames, parse_recording, read_recording
from .records import RecordingRecord, RobotRecord, parse_robot_record
from .robot import Robot, step_all
from .server import Server, find_server
from .viewer import StreamCutter, Viewer

__version__ = "1.0"

__all__ = [
    "ArenaEnv",
    "ArenaError",
    "ArenaParallelEnv",
    "Batch",
    "CannotConnect",
    "ConnectionLost",
    "Pending",
    "ProtocolError",
    "RecordingError",
    "RecordingRecord",
    "Robot",
    "RobotRecord",
    "Server",
    "ServerError",
    "StreamCutter",
    "TURN_IN_PLACE",
    "TURN_LEFT_WHEEL",
    "TURN_RIGHT_WHEEL",
    "Timeout",
    "Viewer",
    "find_server",
    "frames",
    "parse_recording",
    "parse_robot_record",
    "read_recording",
    "run_batches",
    "step_all",
]
