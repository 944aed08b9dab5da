"""arenasrv as a child process on free ports."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import weakref

from .errors import ServerError

_PORT_LINE = re.compile(rb"arenasrv: robots on port (\d+), viewers on port (\d+)")
# Each listener's line, designed and in English (ARENA_LANG=en).
_LISTENING = (b"Cekam na nove spojeni...", b"arenasrv: waiting for a connection")
# Console text kept per stream; older text is dropped beyond it.
_KEEP_BYTES = 4 << 20


def find_server(binary=None):
    """The arenasrv to run: ``binary`` if given, else ``$ARENA_SERVER``, else
    ``build/server/arenasrv`` of the source tree this package lies in, else
    ``arenasrv`` on PATH. Raises ServerError when none is there."""

    def runnable(path):
        return os.path.isfile(path) and os.access(path, os.X_OK)

    for origin, path in (("the given path", binary), ("ARENA_SERVER", os.environ.get("ARENA_SERVER"))):
        if path:
            if not runnable(str(path)):
                raise ServerError(f"arenasrv from {origin} is not an executable file: {path}")
            return str(path)
    tree = pathlib.Path(__file__).resolve().parents[2] / "build" / "server" / "arenasrv"
    if runnable(str(tree)):
        return str(tree)
    on_path = shutil.which("arenasrv")
    if on_path:
        return on_path
    raise ServerError(
        "arenasrv not found: give its path, set ARENA_SERVER, build it into build/, "
        "or put it on PATH"
    )


def _stop(process, timeout):
    if process.poll() is None:
        try:
            process.send_signal(signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class _Console:
    """One output stream of the child, read by a thread of its own so that
    the child never blocks on a full pipe."""

    def __init__(self, stream, changed):
        self._stream = stream
        self._changed = changed
        self.data = bytearray()
        self.ended = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while True:
            chunk = self._stream.read1(65536)
            with self._changed:
                if not chunk:
                    self.ended = True
                    self._changed.notify_all()
                    return
                self.data += chunk
                if len(self.data) > _KEEP_BYTES:
                    del self.data[: len(self.data) - _KEEP_BYTES]
                self._changed.notify_all()

    def join(self, timeout):
        self._thread.join(timeout)
        self._stream.close()


class Server:
    """arenasrv started as a child process, on free ports unless ports are given.

    Flags: ``lockstep`` (``--lockstep``), ``speed`` (``--speed``: a positive
    number or "max"), ``ticks`` (``--ticks``), ``record`` (``--record``; a
    relative path is taken from the caller's working directory),
    ``start_after`` (``--start-after``), ``step_timeout`` (``--step-timeout``,
    milliseconds), ``world`` (``--world``), ``script`` (False: ``--no-script``;
    a path: ``--script``), ``verbose`` (``--verbose``), and ``args`` for any
    further flags. The server runs in
    ``cwd``, by default a fresh temporary directory removed by ``close()``
    (the animation script lands there). The constructor returns once both
    listeners wait for connections; ``robot_port`` and ``viewer_port`` then
    tell where. ``close()`` (or leaving a ``with`` block) sends SIGTERM and
    waits for the process to end.
    """

    def __init__(
        self,
        binary=None,
        *,
        lockstep=False,
        speed=None,
        ticks=None,
        record=None,
        start_after=None,
        step_timeout=None,
        world=None,
        script=True,
        verbose=False,
        args=(),
        cwd=None,
        robot_port=0,
        viewer_port=0,
        startup_timeout=30.0,
    ):
        self.binary = find_server(binary)
        self.lockstep = bool(lockstep)
        command = [self.binary, "--robot-port", str(int(robot_port)), "--viewer-port", str(int(viewer_port))]
        if lockstep:
            command.append("--lockstep")
        if speed is not None:
            command += ["--speed", str(speed)]
        if ticks is not None:
            command += ["--ticks", str(int(ticks))]
        if record is not None:
            self.record = os.path.abspath(record)
            command += ["--record", self.record]
        else:
            self.record = None
        if start_after is not None:
            command += ["--start-after", str(int(start_after))]
        if step_timeout is not None:
            command += ["--step-timeout", str(int(step_timeout))]
        if world is not None:
            command += ["--world", os.path.abspath(world)]
        if script is False:
            command.append("--no-script")
        elif script is not True:
            command += ["--script", os.path.abspath(script)]
        if verbose:
            command.append("--verbose")
        command += [str(a) for a in args]
        self.command = command

        self._own_dir = cwd is None
        self.cwd = tempfile.mkdtemp(prefix="arenasrv-") if cwd is None else os.path.abspath(cwd)
        self.robot_port = int(robot_port)
        self.viewer_port = int(viewer_port)
        self._changed = threading.Condition()
        try:
            self._process = subprocess.Popen(
                command,
                cwd=self.cwd,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
            )
        except OSError as error:
            self._remove_dir()
            raise ServerError(f"cannot start {self.binary}: {error.strerror or error}") from None
        # A server left open is stopped when it is collected or the
        # interpreter exits, so that no arenasrv outlives its program.
        self._finalizer = weakref.finalize(self, _stop, self._process, 20.0)
        self._stdout = _Console(self._process.stdout, self._changed)
        self._stderr = _Console(self._process.stderr, self._changed)
        try:
            self._wait_until_listening(startup_timeout, robot_port == 0 or viewer_port == 0)
        except BaseException:
            self.close()
            raise

    def _wait_until_listening(self, limit, port_line):
        deadline = time.monotonic() + limit
        with self._changed:
            while True:
                out = bytes(self._stdout.data)
                found = _PORT_LINE.search(out) if port_line else None
                if found:
                    self.robot_port, self.viewer_port = int(found.group(1)), int(found.group(2))
                if (found or not port_line) and sum(out.count(line) for line in _LISTENING) >= 2:
                    return
                if self._stdout.ended or self._process.poll() is not None:
                    break
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ServerError(f"arenasrv did not start listening within {limit} s: {self._console_text()}")
                self._changed.wait(min(left, 0.5))
        self._process.wait()
        # All of its last words, before they are quoted.
        self._stdout.join(5)
        self._stderr.join(5)
        raise ServerError(
            f"arenasrv ended with exit code {self._process.returncode} before listening: "
            f"{self._console_text()}"
        )

    def _console_text(self):
        return (self.errors.strip() or self.output.strip())[-2000:]

    @property
    def pid(self):
        return self._process.pid

    @property
    def output(self):
        """Everything the server has written to standard output so far."""
        with self._changed:
            return bytes(self._stdout.data).decode("utf-8", "replace")

    @property
    def errors(self):
        """Everything the server has written to standard error so far."""
        with self._changed:
            return bytes(self._stderr.data).decode("utf-8", "replace")

    def wait_for_output(self, text, timeout=20.0, count=1):
        """True once standard output holds ``text`` ``count`` times, False
        when ``timeout`` seconds pass first or the output ends."""
        needle = text.encode("utf-8")
        deadline = time.monotonic() + timeout
        with self._changed:
            while bytes(self._stdout.data).count(needle) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self._stdout.ended:
                    return False
                self._changed.wait(left)
        return True

    @property
    def running(self):
        return self._process.poll() is None

    @property
    def returncode(self):
        """The exit code once the process has ended (negative: the signal), else None."""
        return self._process.poll()

    def robot(self, name=None, **options):
        """An ``arena.Robot`` connected to this server; in lockstep when the
        server is, unless ``lockstep`` is given."""
        from .robot import Robot

        options.setdefault("lockstep", self.lockstep)
        return Robot(name, "127.0.0.1", self.robot_port, **options)

    def viewer(self, **options):
        """An ``arena.Viewer`` on this server's viewer port."""
        from .viewer import Viewer

        return Viewer("127.0.0.1", self.viewer_port, **options)

    def wait(self, timeout=None):
        """Waits for the server to end by itself (for example after
        ``ticks``); its exit code. Raises subprocess.TimeoutExpired."""
        return self._process.wait(timeout)

    def close(self, timeout=20.0):
        """Stops the server with SIGTERM and waits for it to end (killing it
        after ``timeout`` seconds); its exit code. Then removes the temporary
        working directory, if the server had one."""
        process = self._process
        self._finalizer.detach()
        _stop(process, timeout)
        if process.stdin:
            try:
                process.stdin.close()
            except OSError:
                pass
        self._stdout.join(5)
        self._stderr.join(5)
        self._remove_dir()
        return process.returncode

    def _remove_dir(self):
        if self._own_dir and self.cwd:
            shutil.rmtree(self.cwd, ignore_errors=True)
            self._own_dir = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return f"<arena.Server pid {self._process.pid} robots on {self.robot_port}, viewers on {self.viewer_port}>"
