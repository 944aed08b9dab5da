"""arenasrv with a console nobody reads: its standard output and standard
error are pipes that fill and are never drained. The server must go on
ticking, and the stop word and SIGTERM must still end it."""

import fcntl
import os
import re
import select
import signal
import socket
import subprocess
import time

import pytest

from arena.server import find_server

PIPE_BYTES = 4096  # the console pipes are made this small, so a few lines fill them


def start_unread(tmp_path):
    """arenasrv in lockstep on free ports, its console read only up to its
    port line; a 1 ms step timeout makes it report a late robot often."""
    process = subprocess.Popen(
        [find_server(), "--robot-port", "0", "--viewer-port", "0", "--lockstep",
         "--step-timeout", "1", "--no-script"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp_path,
    )
    for pipe in (process.stdout, process.stderr):
        fcntl.fcntl(pipe.fileno(), fcntl.F_SETPIPE_SZ, PIPE_BYTES)
    line = read_until(process.stdout.fileno(), b"\n", "port line")
    match = re.search(rb"robots on port (\d+), viewers on port (\d+)", line)
    assert match, line
    return process, int(match.group(1))


def read_until(fd, wanted, what):
    """Reads the pipe a byte at a time until `wanted` has come, and no further."""
    seen = b""
    deadline = time.monotonic() + 20
    while not seen.endswith(wanted):
        assert time.monotonic() < deadline, f"no {what}: {seen[-200:]!r}"
        ready, _, _ = select.select([fd], [], [], 1)
        if ready:
            seen += os.read(fd, 1)
    return seen


def request(sock, command, value=""):
    sock.sendall(f"{command}\n{value}\0".encode())
    return sock.recv(4096).decode()


def flood_console(port, connections):
    """Each connection writes a line to standard output when it comes, one
    to standard error when it is cut off mid-request."""
    for _ in range(connections):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.sendall(b"x" * 10)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


def ticks_go_on(port):
    """A stepping robot beside a late one: its steps are answered, so the
    ticks run whatever the console does. Each of its steps runs at least one
    tick; one more runs whenever this client takes longer than the step
    timeout between a reply and its next step."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as late, \
            socket.create_connection(("127.0.0.1", port), timeout=10) as stepper:
        request(late, "step")  # answered at once: the first tick
        first = int(request(stepper, "step", "1"))
        last = first
        for _ in range(50):
            last = int(request(stepper, "step", "1"))
        return last - first


@pytest.mark.parametrize("stop", ["word", "SIGTERM"])
def test_a_full_console_blocks_neither_the_ticks_nor_the_stop(tmp_path, stop):
    process, port = start_unread(tmp_path)
    try:
        # Well past what both pipes hold: each connection writes two or
        # three lines of about 40 bytes.
        flood_console(port, connections=300)
        assert ticks_go_on(port) >= 50
        if stop == "word":
            process.stdin.write(b"a\n")
            process.stdin.flush()
        else:
            process.send_signal(signal.SIGTERM)
        assert process.wait(timeout=30) is not None
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def test_a_console_that_stalls_after_a_burst_does_not_hold_the_stop(tmp_path):
    process, port = start_unread(tmp_path)
    try:
        # The lines of 300 connections queue behind the full pipe. Reading
        # a little lets the writer take them all at once; the console then
        # stalls again, with the burst still to write, when the stop comes.
        flood_console(port, connections=300)
        assert ticks_go_on(port) >= 50
        read_until(process.stdout.fileno(), "Někdo se připojil".encode(), "connection line")
        process.send_signal(signal.SIGTERM)
        assert process.wait(timeout=30) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
