"""First steps: a robot drives a little square and reports its encoders.

    PYTHONPATH=python /usr/bin/python3 python/examples/first_steps.py [--port PORT]

With --port it drives a robot on a running arenasrv (--host, default
localhost); without it, it starts its own arenasrv on free ports (with
--speed F, F times faster than real time).
"""

import argparse
import contextlib

import arena


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="localhost")
    parser.add_argument("--port", type=int, help="robot port of a running server")
    parser.add_argument("--speed", help="speed of the own server (a number or max)")
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        if args.port is None:
            server = stack.enter_context(arena.Server(speed=args.speed))
            host, port = "127.0.0.1", server.robot_port
        else:
            host, port = args.host, args.port
        robot = stack.enter_context(arena.Robot("Velotar", host, port, timeout=30))
        robot.set_color(0, 128, 255)
        robot.set_position(2, 1)
        for _ in range(4):
            robot.go_straight(2000, 60)  # 2 units at power 60
            robot.turn(135, arena.TURN_IN_PLACE)  # about a quarter turn
        state = robot.get_state()
        print(f"robot {robot.get_my_id()} at ({state.x:.2f}, {state.y:.2f}), "
              f"encoders {robot.read_left_encoder()} {robot.read_right_encoder()}")


if __name__ == "__main__":
    main()
