"""python3 -m arena: what the package offers, and a few small commands."""

import argparse
import sys

from . import __version__

OVERVIEW = """\
The arena package drives robots of the arena simulator (arenasrv) from Python.

  arena.Robot(name=None, host=None, port=None, timeout=None, lockstep=None)
      one robot over one connection; every call of the C++ robot library in
      snake case (set_motors, read_left_encoder, go_straight, turn, ...), plus
      step(n) ("step") and get_state() ("getState"); "finish" on close() or at
      the end of a with block. Unset: ARENA_NAME, ARENA_HOST, ARENA_PORT,
      ARENA_LOCKSTEP, else Velotar, localhost, 1111, off (arena.environment)
  arena.Viewer(host="localhost", port=2222, timeout=None)
      iterate for snapshots (lists of arena.RobotRecord), records() for each record
  arena.read_recording(path)
      a position file (arenasrv --record) as a list of arena.RecordingRecord
  arena.Server(binary=None, lockstep=False, speed=None, ticks=None, record=None, ...)
      arenasrv as a child process on free ports: .robot_port, .viewer_port, close()
  arena.ArenaEnv(n_robots=1, server=None, ...), arena.ArenaParallelEnv(...)
      N robots on one lockstep server: reset(seed) -> (obs, info),
      step(action) -> (obs, reward, terminated, truncated, info), close()
  exceptions: arena.ArenaError, ConnectionLost, CannotConnect, Timeout,
      ProtocolError, ServerError, RecordingError

arenasrv is found from the binary argument, $ARENA_SERVER, build/server/arenasrv
of the source tree, or PATH. Examples: python/examples/ in the source tree.

commands:
  python3 -m arena --help          this text
  python3 -m arena --version       the package version
  python3 -m arena state [--host H] [--port P] --id N
                                   connect as "arena-state" and print robot N's
                                   record ("getState"), then finish
  python3 -m arena recording FILE  print how many records and frames FILE holds
  python3 -m arena batch EXPERIMENT.json --out DIR [--jobs N] [--dask ADDRESS]
                                   every run of an experiment file: results.csv,
                                   summary.json, report.html (docs/experiments.md)
  python3 -m arena plot RECORDING [--world FILE] -o run.svg|run.png
                                   the trajectory picture of a recording
  python3 -m arena render RECORDING [--world FILE] [--fps 20] -o run.mp4|run.gif
                                   a video of a recording (ffmpeg)
"""

# Commands with their own command line, in modules of their own.
_COMMANDS = {"batch": "batchmain", "plot": "plot", "render": "render"}


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv and argv[0] in _COMMANDS:
        import importlib

        return importlib.import_module(f".{_COMMANDS[argv[0]]}", __package__).main(argv[1:])
    parser = argparse.ArgumentParser(
        prog="python3 -m arena",
        description=OVERVIEW,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        add_help=False,
        usage="%(prog)s [--help] [--version] [state ... | recording FILE | batch ... | plot ... | render ...]",
    )
    parser.add_argument("--help", "-h", action="store_true")
    parser.add_argument("--version", action="store_true")
    commands = parser.add_subparsers(dest="command")
    state = commands.add_parser("state", prog="python3 -m arena state")
    state.add_argument("--host", default="localhost")
    state.add_argument("--port", type=int, default=1111)
    state.add_argument("--id", type=int, required=True)
    recording = commands.add_parser("recording", prog="python3 -m arena recording")
    recording.add_argument("file")
    args = parser.parse_args(argv)

    if args.help:
        sys.stdout.write(OVERVIEW)
        return 0
    if args.version:
        print(__version__)
        return 0
    from . import errors, messages

    try:
        if args.command == "state":
            from .robot import Robot

            with Robot("arena-state", args.host, args.port, timeout=10) as robot:
                record = robot.get_state(args.id)
            print(record if record is not None else messages.text("no_such_robot"))
            return 0
        if args.command == "recording":
            from .recording import frames, read_recording

            records = read_recording(args.file)
            print(messages.text("recording_summary", records=len(records), frames=len(frames(records))))
            return 0
    except (errors.ArenaError, OSError) as error:
        print(messages.text("command_failed", error=error), file=sys.stderr)
        return 1
    sys.stdout.write(OVERVIEW)
    return 0


if __name__ == "__main__":
    sys.exit(main())
