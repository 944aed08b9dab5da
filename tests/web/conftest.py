"""The real arenasrv and arenaweb as child processes on free loopback ports,
each in its own temporary working directory, and a headless chromium."""

import os
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ARENA_BUILD_DIR", ROOT / "build")).resolve()
SERVER = BUILD / "server" / "arenasrv"
WEB = BUILD / "web" / "arenaweb"


def wait_until(ready, limit=20.0, what="condition"):
    """Polls `ready` until it gives a true value, at most `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Child:
    """A child process whose standard output and error are collected."""

    def __init__(self, args, cwd):
        self.proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = ""
        self.err = ""
        self._lock = threading.Lock()
        for stream, name in ((self.proc.stdout, "out"), (self.proc.stderr, "err")):
            threading.Thread(target=self._collect, args=(stream, name), daemon=True).start()

    def _collect(self, stream, name):
        for raw in iter(lambda: stream.readline(), b""):
            with self._lock:
                setattr(self, name, getattr(self, name) + raw.decode("utf-8", "replace"))

    def text(self):
        with self._lock:
            return self.out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Server(Child):
    """arenasrv on free ports (port 0, named by its line) or on the given ones."""

    def __init__(self, workdir, robot_port=0, viewer_port=0, extra=()):
        super().__init__([str(SERVER), "--robot-port", str(robot_port),
                          "--viewer-port", str(viewer_port)] + list(extra), workdir)
        if robot_port and viewer_port:
            self.robot_port, self.viewer_port = robot_port, viewer_port
        else:
            line = wait_until(lambda: next((l for l in self.text().splitlines()
                                            if l.startswith("arenasrv: robots on port ")), None),
                              what="arenasrv's port line")
            # "arenasrv: robots on port N, viewers on port M"
            words = line.replace(",", "").split()
            self.robot_port, self.viewer_port = int(words[4]), int(words[8])
        wait_until(lambda: self.text().count("Cekam na nove spojeni") >= 2, what="arenasrv")

    def say(self, text):
        """Types on the server's console."""
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()


class Web(Child):
    """arenaweb on a free page port; `args` name the server or the replay."""

    def __init__(self, workdir, args):
        super().__init__([str(WEB), "--http-port", "0"] + args, workdir)
        line = wait_until(lambda: next((l for l in self.text().splitlines()
                                        if l.startswith("arenaweb: page on port ")), None),
                          what="arenaweb's port line")
        self.port = int(line.rsplit(" ", 1)[1])
        self.url = "http://127.0.0.1:%d/" % self.port


def server_and_page(workdir, children):
    """arenasrv and an arenaweb that shows it, both stopped after the test."""
    server = Server(workdir)
    children.append(server)
    web = Web(workdir, ["--port", str(server.viewer_port)])
    children.append(web)
    return server, web


class Robot:
    """One robot connection: command, line feed, argument, NUL; bare replies."""

    def __init__(self, port, name):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        assert self.request("connect", name) == "1"

    def request(self, command, argument=""):
        self.sock.sendall(command.encode() + b"\n" + argument.encode() + b"\0")
        return self.sock.recv(200).decode()

    def close(self):
        self.sock.close()


@pytest.fixture
def children():
    started = []
    yield started
    for child in reversed(started):
        child.stop()


@pytest.fixture
def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1100,860",
                 "--force-device-scale-factor=1", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(30)
    yield driver
    driver.quit()
