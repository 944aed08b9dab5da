"""One run of a batch: its own lockstep arenasrv on free ports, its programs
started one at a time, each after the previous one has registered, and
everything they wrote collected. The same function runs in the local pool
and on a Dask worker; the client writes what it returns."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from .errors import ServerError
from .server import Server

# A program still running when its run ends gets SIGTERM, then SIGKILL after this.
KILL_AFTER_SECONDS = 2.0
# Lines of a failed program's standard error kept in the results.
STDERR_LINES = 10
# How often the waiting loops look at the processes, in seconds.
POLL_SECONDS = 0.005

REGISTERED = re.compile(r'^\[tick (\d+)\] robot (\d+) registered as "(.*)" from ', re.M)
CONNECTION_ENDED = re.compile(r"^\[tick (\d+)\] robot (\d+) connection ended$", re.M)
_PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# The watchdog of a run: it reads the pids of the run's processes (a program's
# pid is its process group too) and, should its input end without "done" (the
# process that drives the run died: a lost Dask worker, a killed batch), kills
# them, so that no server or program outlives the run's driver.
_WATCHDOG = """
import os, signal, sys
pids = []
for line in sys.stdin:
    if line.strip() == "done":
        sys.exit(0)
    kind, pid = line.split()
    pids.append((kind, int(pid)))
for kind, pid in pids:
    try:
        (os.killpg if kind == "group" else os.kill)(pid, signal.SIGKILL)
    except OSError:
        pass
"""


class _Watchdog:
    def __init__(self):
        try:
            self.process = subprocess.Popen(
                [sys.executable, "-c", _WATCHDOG], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True,
            )
        except OSError:
            self.process = None

    def watch(self, kind, pid):
        self._say(f"{kind} {pid}\n")

    def release(self):
        """The run has ended its processes: the watchdog exits by itself (it
        is reaped by the subprocess module later, not waited for here)."""
        self._say("done\n")
        if self.process is not None:
            try:
                self.process.stdin.close()
            except OSError:
                pass

    def _say(self, line):
        if self.process is not None:
            try:
                self.process.stdin.write(line.encode())
                self.process.stdin.flush()
            except OSError:
                pass


def program_environment(definition, program, port):
    """The environment of one program of the run: the caller's, plus the
    ARENA_* settings and the package on PYTHONPATH."""
    env = dict(os.environ)
    env.update(
        ARENA_HOST="127.0.0.1",
        ARENA_PORT=str(port),
        ARENA_NAME=program["name"],
        ARENA_SEED=str(definition["seed"]),
        ARENA_LOCKSTEP="1",
    )
    if program["starts"]:
        env["ARENA_START"] = ";".join(",".join(repr(float(n)) for n in place) for place in program["starts"])
    else:
        env.pop("ARENA_START", None)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (_PACKAGE_PARENT, env.get("PYTHONPATH")) if p)
    return env


def _end_process(process):
    """SIGTERM to the program's process group, SIGKILL after KILL_AFTER_SECONDS."""
    if process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, KILL_AFTER_SECONDS), (signal.SIGKILL, None)):
        try:
            os.killpg(process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            process.wait(wait)
            return
        except subprocess.TimeoutExpired:
            pass


def _tail(path, lines=STDERR_LINES):
    try:
        with open(path, "rb") as file:
            text = file.read()[-16384:].decode("utf-8", "replace")
    except OSError:
        return []
    return text.splitlines()[-lines:]


class _Clock:
    def __init__(self, limit, stop):
        self.deadline = time.monotonic() + limit
        self.stop = stop

    def expired(self):
        return time.monotonic() > self.deadline

    def stopped(self):
        return self.stop is not None and self.stop.is_set()


def execute_run(definition, server_binary=None, stop=None):
    """Runs one run in a fresh temporary folder and returns {"files": {name:
    bytes}, "outcome": {...}}. ``stop``: an object with is_set(), to end the
    run early (its outcome is then "interrupted"). A server that cannot start
    gives the outcome "error"."""
    work = tempfile.mkdtemp(prefix="arena-run-")
    try:
        return _execute(definition, server_binary, work, stop)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _execute(definition, server_binary, work, stop):
    began = time.monotonic()
    scenario = definition["scenario"]
    world = None
    if scenario["worldText"] is not None:
        world = os.path.join(work, "world.json")
        with open(world, "w", encoding="utf-8") as file:
            file.write(scenario["worldText"])
    record = os.path.join(work, "recording.txt")
    try:
        server = Server(
            server_binary, lockstep=True, start_after=max(1, definition["robots"]), ticks=scenario["ticks"],
            record=record, world=world, script=False, verbose=True, cwd=work,
        )
    except ServerError as error:
        return {"files": {}, "outcome": {"status": "error", "message": str(error)}}
    watchdog = _Watchdog()
    watchdog.watch("process", server.pid)
    children_began = time.monotonic()
    clock = _Clock(definition["timeLimit"], stop)
    processes = []
    failures = []
    interrupted = timed_out = False
    try:
        registered = 0
        for program in definition["programs"]:
            process = _start_program(definition, program, server.robot_port, work)
            processes.append(process)
            if isinstance(process, dict):
                failures.append(process)
                break
            watchdog.watch("group", process.pid)
            registered += program["robots"]
            while not server.wait_for_output(' registered as "', POLL_SECONDS, registered):
                if process.poll() is not None or not server.running:
                    break
                if clock.expired() or clock.stopped():
                    break
            if process.poll() is not None and _registrations(server.output) < registered:
                failures.append(_failure(program, process.returncode, "ended before it registered", work))
                break
            if clock.stopped() or clock.expired() or not server.running:
                break
        running = [p for p in processes if not isinstance(p, dict)]
        while not failures:
            if not server.running or all(p.poll() is not None for p in running):
                break
            # Every robot's connection has ended: nothing more can happen in the run.
            if definition["robots"] and len(CONNECTION_ENDED.findall(server.output)) >= definition["robots"]:
                break
            if clock.stopped():
                interrupted = True
                break
            if clock.expired():
                timed_out = True
                break
            try:
                server.wait(POLL_SECONDS)
            except subprocess.TimeoutExpired:
                pass
        interrupted = interrupted or clock.stopped()
        if not interrupted and not timed_out:
            _let_leavers_exit(definition, processes, server.output)
        server_code = server.returncode
        still_running = [p for p in running if p.poll() is None]
    finally:
        server.close()
        for process in processes:
            if not isinstance(process, dict):
                _end_process(process)
        watchdog.release()
    children_ended = time.monotonic()

    output = server.output
    ticks = scenario["ticks"]
    reached_end = server_code == 0 or _last_tick(record) >= ticks
    ended_at = {int(m.group(2)): int(m.group(1)) for m in CONNECTION_ENDED.finditer(output)}
    exit_codes = {}
    for program, process in zip(definition["programs"], processes):
        if isinstance(process, dict):
            continue
        exit_codes[program["name"]] = process.returncode
        if failures and failures[0]["program"] == program["name"]:
            continue
        if process in still_running:
            if timed_out:
                failures.append(_failure(
                    program, process.returncode,
                    f"still running after the wall-clock limit of {definition['timeLimit']:g} s", work,
                ))
            continue
        if process.returncode == 0:
            continue
        # An exit that the end of the run caused (its connection closed at the
        # last tick) is not a failure.
        early = any(ended_at.get(i, ticks) < ticks for i in program["ids"])
        if not reached_end or early:
            failures.append(_failure(program, process.returncode, _exit_text(process.returncode), work))
    if server_code not in (0, None) and not interrupted:
        failures.append({
            "program": "arenasrv", "exitCode": server_code, "reason": _exit_text(server_code),
            "stderr": server.errors.splitlines()[-STDERR_LINES:],
        })
    files = {"server.out": output.encode("utf-8"), "server.err": server.errors.encode("utf-8")}
    for name in os.listdir(work):
        if name == "recording.txt" or name.endswith((".out", ".err")) and name not in files:
            with open(os.path.join(work, name), "rb") as file:
                files[name] = file.read()
    status = "interrupted" if interrupted else "failed" if failures else "ok"
    outcome = {
        "status": status,
        "failures": failures,
        "exitCodes": exit_codes,
        "reachedEnd": reached_end,
        "seconds": time.monotonic() - began,
        "childSeconds": children_ended - children_began,
    }
    return {"files": files, "outcome": outcome}


def _let_leavers_exit(definition, processes, output):
    """Waits up to KILL_AFTER_SECONDS for the programs whose connections
    ended before the last tick to exit by themselves, so that their own exit
    code, not the end of the run, tells how they ended."""
    ended_at = {int(m.group(2)): int(m.group(1)) for m in CONNECTION_ENDED.finditer(output)}
    ticks = definition["scenario"]["ticks"]
    deadline = time.monotonic() + KILL_AFTER_SECONDS
    for program, process in zip(definition["programs"], processes):
        if isinstance(process, dict) or process.poll() is not None:
            continue
        if any(ended_at.get(i, ticks) < ticks for i in program["ids"]):
            try:
                process.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass


def _last_tick(record):
    """The tick of the recording's last record; 0 for none."""
    try:
        with open(record, "rb") as file:
            file.seek(0, os.SEEK_END)
            file.seek(max(0, file.tell() - 4096))
            lines = file.read().split(b"\n")
    except OSError:
        return 0
    for line in reversed(lines):
        fields = line.split()
        if len(fields) >= 15 and fields[14].isdigit():
            return int(fields[14])
    return 0


def _registrations(output):
    return len(REGISTERED.findall(output))


def _start_program(definition, program, port, work):
    """The program's process, or a failure record when it cannot start."""
    out = open(os.path.join(work, program["name"] + ".out"), "wb")
    err = open(os.path.join(work, program["name"] + ".err"), "wb")
    try:
        return subprocess.Popen(
            program["command"], cwd=work, env=program_environment(definition, program, port),
            stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True,
        )
    except OSError as error:
        reason = f"cannot start {program['command'][0]}: {error.strerror or error}"
        return {"program": program["name"], "exitCode": 127, "reason": reason, "stderr": []}
    finally:
        out.close()
        err.close()


def _exit_text(code):
    if code is not None and code < 0:
        try:
            return f"ended by signal {signal.Signals(-code).name}"
        except ValueError:
            return f"ended by signal {-code}"
    return f"exited with code {code} before the end of the run"


def _failure(program, code, reason, work):
    return {
        "program": program["name"],
        "exitCode": code,
        "reason": reason,
        "stderr": _tail(os.path.join(work, program["name"] + ".err")),
    }
