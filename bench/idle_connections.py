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
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import arena  # noqa: E402


def main():
    binary = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with arena.Server(binary, script=False) as server:

        def rss_kib():
            status = open(f"/proc/{server.pid}/status").read()
            return int(re.search(r"VmRSS:\s+(\d+)", status).group(1))

        time.sleep(0.5)
        before = rss_kib()
        start = time.monotonic()
        address = ("127.0.0.1", server.robot_port)
        robots = [socket.create_connection(address, timeout=30) for _ in range(count)]
        viewers = [socket.create_connection(("127.0.0.1", server.viewer_port), timeout=30)
                   for _ in range(100)]
        connected = time.monotonic() - start
        for sock in robots:
            sock.sendall(b"getMyId\n\0")
        answered = sum(1 for sock in robots if sock.recv(64))
        time.sleep(1)
        after = rss_kib()
        threads = len(os.listdir(f"/proc/{server.pid}/task"))
        print(f"robots={count} viewers=100 connect_seconds={connected:.1f} threads={threads} "
              f"rss_before_kib={before} rss_after_kib={after} "
              f"bytes_per_connection={(after - before) * 1024 / (count + 100):.0f} "
              f"answered={answered}")
        for sock in robots + viewers:
            sock.close()


if __name__ == "__main__":
    main()
