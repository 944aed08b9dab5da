"""arenaweb under a hostile crowd, on loopback: SLOW connections that each send
one byte of a request header every 5 s (reopened when arenaweb closes them),
STALLED WebSocket clients that never read (reopened when dropped, or after
12 s, when arenaweb has dropped them), READERS
that read every message, and one new page request a second. Prints, for a
run of SECONDS: the page requests' answer times, the snapshots a second each
reader got, and arenaweb's CPU share and open descriptors.

    arenaweb_hostile.py --http-port H --robot-port R --web-pid W
                        [--slow 1100] [--stalled 1000] [--readers 20] [--robots 20] [--seconds 60]

Only 127.0.0.1 is contacted. Uses the standard library only."""

import argparse
import asyncio
import base64
import os
import resource
import socket
import struct
import time

HOST = "127.0.0.1"
HANDSHAKE = ("GET /stream HTTP/1.1\r\nHost: {host}\r\nConnection: Upgrade\r\n"
             "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\n\r\n")
TCP_CLOSE_WAIT = 8
SLOW_TEXT = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 10000


def closed_by_peer(sock):
    """The peer has closed (its FIN came) or the socket failed."""
    try:
        info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)
        return info[0] == TCP_CLOSE_WAIT or sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
    except OSError:
        return True


async def open_socket(port, rcvbuf=None):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.setblocking(False)
    await asyncio.get_running_loop().sock_connect(sock, (HOST, port))
    return sock


def handshake(port):
    key = base64.b64encode(os.urandom(16)).decode()
    return HANDSHAKE.format(host="%s:%d" % (HOST, port), key=key).encode()


class Counts:
    def __init__(self):
        self.slow_opened = 0
        self.stalled_opened = 0
        self.errors = 0


async def slow_client(port, counts, stop):
    """One byte of a never-ending header every 5 s; a new connection when closed."""
    loop = asyncio.get_running_loop()
    while not stop.is_set():
        try:
            sock = await open_socket(port)
        except OSError:
            counts.errors += 1
            await asyncio.sleep(1)
            continue
        counts.slow_opened += 1
        try:
            for i in range(len(SLOW_TEXT)):
                if stop.is_set() or closed_by_peer(sock):
                    break
                await loop.sock_sendall(sock, SLOW_TEXT[i:i + 1])
                try:
                    await asyncio.wait_for(stop.wait(), 5)
                except asyncio.TimeoutError:
                    pass
        except OSError:
            pass
        sock.close()


# arenaweb drops a browser whose message has not gone out for 10 s, but the
# close cannot reach a client that reads nothing (its FIN waits behind the
# unread data), so a stalled client starts again after this long.
STALL_SECONDS = 12


async def stalled_client(port, counts, stop):
    """A WebSocket handshake, then nothing read; a new one when dropped."""
    loop = asyncio.get_running_loop()
    while not stop.is_set():
        try:
            sock = await open_socket(port, rcvbuf=4096)
            await loop.sock_sendall(sock, handshake(port))
        except OSError:
            counts.errors += 1
            await asyncio.sleep(1)
            continue
        counts.stalled_opened += 1
        since = time.monotonic()
        while not stop.is_set() and not closed_by_peer(sock) and \
                time.monotonic() - since < STALL_SECONDS:
            try:
                await asyncio.wait_for(stop.wait(), 1)
            except asyncio.TimeoutError:
                pass
        sock.close()


class Reader:
    """A browser that reads every message; counts snapshots."""

    def __init__(self):
        self.times = []

    async def run(self, port, stop):
        reader, writer = await asyncio.open_connection(HOST, port)
        writer.write(handshake(port))
        await reader.readuntil(b"\r\n\r\n")
        try:
            while not stop.is_set():
                head = await reader.readexactly(2)
                length = head[1] & 127
                if length == 126:
                    length = struct.unpack(">H", await reader.readexactly(2))[0]
                elif length == 127:
                    length = struct.unpack(">Q", await reader.readexactly(8))[0]
                body = await reader.readexactly(length)
                if body.startswith(b'{"type":"snapshot"'):
                    self.times.append(time.monotonic())
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        writer.close()


async def page_request(port):
    """Seconds until a new connection's GET / is answered 200, or None."""
    start = time.monotonic()
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), 10)
        writer.write(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        line = await asyncio.wait_for(reader.readline(), 10)
        writer.close()
        return time.monotonic() - start if line.startswith(b"HTTP/1.1 200") else None
    except (OSError, asyncio.TimeoutError):
        return None


def robots(port, count):
    """Robots on the server so that the stream carries snapshots."""
    held = []
    for i in range(count):
        sock = socket.create_connection((HOST, port), timeout=10)
        sock.sendall(b"connect\nLoad%d\0" % i)
        sock.recv(100)
        for command, value in ((b"positionX", 3 * i), (b"positionY", 0)):
            sock.sendall(command + b"\n" + str(value).encode() + b"\0")
            sock.recv(100)
        held.append(sock)
    return held


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


async def main(options):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with open("/proc/%d/limits" % options.web_pid) as limits:
        line = next(l for l in limits if l.startswith("Max open files"))
    print("arenaweb's open-files limit (soft, hard):", " ".join(line.split()[3:5]))
    held = robots(options.robot_port, options.robots)
    stop = asyncio.Event()
    counts = Counts()
    port = options.http_port
    readers = [Reader() for _ in range(options.readers)]
    tasks = [asyncio.ensure_future(r.run(port, stop)) for r in readers]
    # The crowd comes in over the first seconds, as it would.
    for i in range(options.slow):
        tasks.append(asyncio.ensure_future(slow_client(port, counts, stop)))
        if i % 100 == 99:
            await asyncio.sleep(0.05)
    for i in range(options.stalled):
        tasks.append(asyncio.ensure_future(stalled_client(port, counts, stop)))
        if i % 100 == 99:
            await asyncio.sleep(0.05)
    await asyncio.sleep(5)
    print("crowd in place: %d slow connections and %d stalled WebSocket clients opened so far"
          % (counts.slow_opened, counts.stalled_opened))
    start, cpu0 = time.monotonic(), cpu_seconds(options.web_pid)
    answers, most_fds = [], 0
    while time.monotonic() - start < options.seconds:
        answers.append(await page_request(port))
        most_fds = max(most_fds, descriptors(options.web_pid))
        await asyncio.sleep(max(0, 1 - (answers[-1] or 0)))
    end, cpu1 = time.monotonic(), cpu_seconds(options.web_pid)
    stop.set()
    await asyncio.gather(*tasks, return_exceptions=True)
    for sock in held:
        sock.close()

    answered = sorted(a for a in answers if a is not None)
    print("page requests: %d made, %d answered, %d within 1 s; answer time median %.1f ms, "
          "max %.1f ms" % (len(answers), len(answered), sum(a <= 1 for a in answered),
                           1000 * answered[len(answered) // 2] if answered else -1,
                           1000 * answered[-1] if answered else -1))
    rates = sorted(sum(start <= t < end for t in r.times) / (end - start) for r in readers)
    print("readers' snapshots/s: min %.1f, median %.1f, max %.1f (%d readers)"
          % (rates[0], rates[len(rates) // 2], rates[-1], len(rates)))
    print("arenaweb: CPU %.0f %% of one core, at most %d descriptors open"
          % (100 * (cpu1 - cpu0) / (end - start), most_fds))
    print("connections opened over the run: %d slow, %d stalled; %d failed to open"
          % (counts.slow_opened, counts.stalled_opened, counts.errors))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--robot-port", type=int, required=True)
    parser.add_argument("--web-pid", type=int, required=True)
    parser.add_argument("--slow", type=int, default=1100)
    parser.add_argument("--stalled", type=int, default=1000)
    parser.add_argument("--readers", type=int, default=20)
    parser.add_argument("--robots", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=60)
    asyncio.run(main(parser.parse_args()))
