#!/usr/bin/python3
"""Places N robots on a running arenasrv in rows 3 units apart, all at full
power: 127 on both motors ("straight", the default: the rows leave the
designed view within seconds) or 127 and -127 ("spin": each robot turns in
place, so most of them stay in view and are drawn in full), keeps their connections open until stdin closes
or the process is ended, and first prints the viewer stream's bytes per
snapshot measured on the viewer port: "snapshot BYTES"."""
import socket
import sys
import time


def request(sock, command, argument):
    sock.sendall(command.encode() + b"\n" + argument.encode() + b"\0")
    reply = sock.recv(4096)
    if not reply:
        raise SystemExit("viewer-drive: the server closed a robot connection")
    return reply


def connect(port):
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            time.sleep(0.05)
    raise SystemExit("viewer-drive: nothing listens on port %d" % port)


def main():
    robot_port, viewer_port, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    right = "-127" if len(sys.argv) > 4 and sys.argv[4] == "spin" else "127"
    per_row = 40
    robots = []
    for i in range(count):
        sock = connect(robot_port)
        request(sock, "connect", "r%d" % i)
        request(sock, "positionX", str(-35 + 3 * (i % per_row)))
        request(sock, "positionY", str(-35 + 3 * (i // per_row)))
        request(sock, "rotation", "0")
        robots.append(sock)
    for sock in robots:
        request(sock, "setLeftMotor", "127")
        request(sock, "setRightMotor", right)
    # Bytes of one snapshot: the stream of two seconds over its records.
    viewer = connect(viewer_port)
    viewer.settimeout(1)
    data = bytearray()
    end = time.monotonic() + 2
    while time.monotonic() < end:
        try:
            piece = viewer.recv(65536)
        except socket.timeout:
            continue
        if not piece:
            break
        data += piece
    viewer.close()
    records = data.count(b"$")
    print("snapshot %d" % (len(data) * count // max(records, 1)), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
