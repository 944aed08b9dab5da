#!/usr/bin/python3
"""Idle connections on one arenasrv: N robot connections (connected, not
registered) and 100 viewers. Prints the server's threads, its resident memory
per connection ((RSS with the connections - RSS before) / (N + 100)), and how
many robot connections answer a "getMyId". Connections are opened one after
another; with the designed listen backlog of 10 some connects wait for a SYN
retry, so 10,000 take several minutes.

    bench/idle_connections.py build/server/arenasrv [N]
"""

import os
import re
import resource
import socket
import subprocess
import sys
import threading
import time


def main():
    server = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    process = subprocess.Popen(
        [server, "--robot-port", "0", "--viewer-port", "0", "--no-script"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd="/tmp",
    )
    line = process.stdout.readline().decode()
    robot_port, viewer_port = map(
        int, re.search(r"robots on port (\d+), viewers on port (\d+)", line).groups()
    )
    # The console is read on, so that its lines never hold the server up.
    threading.Thread(target=lambda: [None for _ in iter(lambda: process.stdout.read(65536), b"")],
                     daemon=True).start()

    def rss_kib():
        status = open(f"/proc/{process.pid}/status").read()
        return int(re.search(r"VmRSS:\s+(\d+)", status).group(1))

    time.sleep(0.5)
    before = rss_kib()
    start = time.monotonic()
    robots = [socket.create_connection(("127.0.0.1", robot_port), timeout=30) for _ in range(count)]
    viewers = [socket.create_connection(("127.0.0.1", viewer_port), timeout=30) for _ in range(100)]
    connected = time.monotonic() - start
    for sock in robots:
        sock.sendall(b"getMyId\n\0")
    answered = sum(1 for sock in robots if sock.recv(64))
    time.sleep(1)
    after = rss_kib()
    threads = len(os.listdir(f"/proc/{process.pid}/task"))
    print(f"robots={count} viewers=100 connect_seconds={connected:.1f} threads={threads} "
          f"rss_before_kib={before} rss_after_kib={after} "
          f"bytes_per_connection={(after - before) * 1024 / (count + 100):.0f} answered={answered}")
    process.stdin.write(b"a\n")
    process.stdin.flush()
    process.wait(timeout=60)


if __name__ == "__main__":
    main()
