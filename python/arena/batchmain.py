"""python3 -m arena batch: every run of an experiment file, in a local pool or
on a Dask cluster, each run's files in DIR/runs/NNN/ as soon as it ends (a
marker last), then results.csv, summary.json and report.html."""

import argparse
import concurrent.futures
import json
import os
import signal
import sys
import threading
import time

from . import batchresults
from .batchrun import execute_run
from .errors import ArenaError, ServerError
from .experiment import (
    ExperimentError,
    expand_runs,
    load_experiment,
    load_score_hook,
    missing_programs,
    run_hash,
    run_label,
)
from .server import Server, find_server

PROGRAM = "python3 -m arena batch"
MARKER = "done.json"
# Exit codes: 0 all runs ended well; 1 some failed or the batch could not go
# on; 2 bad input before any run; 130 interrupted.
EXIT_FAILED, EXIT_BAD_INPUT, EXIT_INTERRUPTED = 1, 2, 130
# A lost Dask worker: the run goes once more to another worker.
DASK_ATTEMPTS = 2


class BatchStop(ArenaError):
    """The batch cannot go on; the text is its one line."""


def _write_file(path, data):
    """Writes through a temporary name, so a file is whole or absent."""
    partial = path + ".partial"
    try:
        with open(partial, "wb") as file:
            file.write(data)
        os.replace(partial, path)
    except OSError as error:
        try:
            os.unlink(partial)
        except OSError:
            pass
        raise BatchStop(f"cannot write {path}: {error.strerror or error}") from None


class RunStore:
    """DIR/runs/NNN/: the run's files, run.json (definition and outcome) and
    the marker holding the definition's hash, written last."""

    def __init__(self, out):
        self.out = out
        self.runs = os.path.join(out, "runs")

    def folder(self, definition):
        return os.path.join(self.runs, run_label(definition["number"]))

    def finished(self, definition):
        """The stored run.json of a run whose marker matches, else None."""
        folder = self.folder(definition)
        try:
            with open(os.path.join(folder, MARKER), encoding="utf-8") as file:
                marker = json.load(file)
            if marker.get("hash") != run_hash(definition):
                return None
            with open(os.path.join(folder, "run.json"), encoding="utf-8") as file:
                return json.load(file)
        except (OSError, ValueError, AttributeError):
            return None

    def write(self, definition, result):
        folder = self.folder(definition)
        try:
            os.makedirs(folder, exist_ok=True)
            if os.path.exists(os.path.join(folder, MARKER)):
                os.unlink(os.path.join(folder, MARKER))
        except OSError as error:
            raise BatchStop(f"cannot write {folder}: {error.strerror or error}") from None
        began = time.monotonic()
        for name, data in sorted(result["files"].items()):
            _write_file(os.path.join(folder, name), data)
        result["outcome"]["writeSeconds"] = time.monotonic() - began
        stored = {"definition": definition, "outcome": result["outcome"]}
        _write_file(os.path.join(folder, "run.json"), (json.dumps(stored, indent=1) + "\n").encode("utf-8"))
        marker = {"hash": run_hash(definition)}
        _write_file(os.path.join(folder, MARKER), (json.dumps(marker) + "\n").encode("utf-8"))

    def read_text(self, definition, name):
        try:
            with open(os.path.join(self.folder(definition), name), encoding="latin-1") as file:
                return file.read()
        except FileNotFoundError:
            return ""


class Progress:
    """A progress bar on standard error (tqdm): runs done, failed and left,
    and the time remaining. Without tqdm, or with show False, nothing."""

    def __init__(self, total, done, show):
        self.done = done
        self.failed = 0
        self.total = total
        self.bar = None
        if show:
            try:
                from tqdm import tqdm
            except ImportError:
                tqdm = None
            if tqdm is not None:
                self.bar = tqdm(
                    total=total, initial=done, file=sys.stderr, unit="run", dynamic_ncols=True, mininterval=0.5
                )
                self._postfix()

    def _postfix(self):
        # Drawn with the next update, at most twice a second.
        self.bar.set_postfix(done=self.done, failed=self.failed, left=self.total - self.done, refresh=False)

    def ended(self, status):
        self.done += 1
        self.failed += status != "ok"
        if self.bar is not None:
            self._postfix()
            self.bar.update(1)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def _server_line(error):
    """The server's own last line out of a ServerError's text."""
    line = (str(error).splitlines() or [""])[-1].split("before listening: ", 1)[-1]
    return line.removeprefix("arenasrv: ")


def _check_server(experiment, server_binary):
    """The server once without a world, then with each scenario's world,
    before any run: a server that cannot start or listen stops the batch
    (BatchStop), a world that the server refuses is bad input
    (ExperimentError), each with the server's line. Killed at once: only
    the start matters."""
    try:
        Server(server_binary, script=False).close(0)
    except ServerError as error:
        raise BatchStop(f"arenasrv cannot start: {_server_line(error)}") from None
    for scenario in experiment["scenarios"]:
        if scenario["world"] is None:
            continue
        try:
            Server(server_binary, world=scenario["world"], script=False).close(0)
        except ServerError as error:
            raise ExperimentError(f"scenario {scenario['name']}: {_server_line(error)}") from None


def _local_pool(pending, jobs, server_binary, stop, finish):
    """Runs the pending runs, ``jobs`` at a time; each run's processes are
    driven by a thread of this process. ``finish(definition, result)`` gets
    every result in the main thread."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(execute_run, d, server_binary, stop): d for d in pending}
        try:
            remaining = set(futures)
            while remaining:
                done, remaining = concurrent.futures.wait(
                    remaining, timeout=0.25, return_when=concurrent.futures.FIRST_COMPLETED
                )
                for future in sorted(done, key=lambda f: futures[f]["number"]):
                    finish(futures[future], future.result())
        except BaseException:
            stop.set()
            for future in futures:
                future.cancel()
            raise


class _DaskStop:
    """A distributed Event looked at no more than twice a second."""

    def __init__(self, name):
        self.name = name
        self.event = None
        self.last = 0.0
        self.value = False

    def is_set(self):
        now = time.monotonic()
        if not self.value and now - self.last > 0.5:
            self.last = now
            try:
                if self.event is None:
                    from distributed import Event

                    self.event = Event(self.name)
                self.value = self.event.is_set()
            except Exception:  # a scheduler out of reach: the run goes on to its own end
                pass
        return self.value


def _execute_on_worker(definition, server_binary, stop_name):
    return execute_run(definition, server_binary, _DaskStop(stop_name))


def _dask_pool(pending, address, server_binary, stop, finish):
    """Runs the pending runs as tasks of the Dask cluster at ``address``; a
    run whose worker is lost goes once more to another worker, then counts
    as failed."""
    try:
        from distributed import Client, Event, as_completed
    except ImportError:
        raise BatchStop("--dask needs Dask distributed (Debian: python3-distributed)") from None
    try:
        client = Client(address, timeout="5s", set_as_default=False)
    except (OSError, TimeoutError, ValueError) as error:
        raise BatchStop(f"cannot reach the Dask scheduler at {address}: {error}") from None
    stop_name = f"arena-batch-stop-{os.getpid()}-{time.time_ns()}"
    try:
        attempts = {}
        futures = {}

        def submit(definition):
            attempt = attempts.get(definition["number"], 0) + 1
            attempts[definition["number"]] = attempt
            key = f"arena-run-{definition['number']}-{run_hash(definition)[:12]}-{attempt}-{stop_name}"
            future = client.submit(_execute_on_worker, definition, server_binary, stop_name, key=key, pure=False)
            futures[future] = definition
            return future

        queue = as_completed([submit(d) for d in pending], loop=client.loop)
        try:
            for future in queue:
                definition = futures.pop(future)
                try:
                    result = future.result()
                except Exception as error:  # a lost worker or a task that raised
                    if attempts[definition["number"]] < DASK_ATTEMPTS:
                        queue.add(submit(definition))
                        continue
                    reason = f"lost on {DASK_ATTEMPTS} workers: {type(error).__name__}: {error}"
                    result = {"files": {}, "outcome": {
                        "status": "failed", "exitCodes": {}, "reachedEnd": False,
                        "failures": [{"program": "dask", "exitCode": None, "reason": reason, "stderr": []}],
                    }}
                finish(definition, result)
        except BaseException:
            try:
                Event(stop_name, client=client).set()
                client.cancel(list(futures))
                # The running runs see the stop within a second and end their processes.
                deadline = time.monotonic() + 10
                while any(f.status == "pending" for f in futures) and time.monotonic() < deadline:
                    time.sleep(0.1)
            except Exception:
                pass
            raise
    finally:
        client.close()


def run_batch(experiment_path, out, jobs=1, dask=None, retry_failed=False, progress=True):
    """The whole batch; its exit code. Every line it prints goes to standard
    error."""
    began = time.monotonic()
    try:
        experiment = load_experiment(experiment_path)
        server_binary = find_server()
        if dask is None:
            missing = missing_programs(experiment)
            if missing:
                path, program = missing[0]
                raise ExperimentError(f"{os.path.basename(experiment_path)}: {path}: program not found: {program}")
        _check_server(experiment, server_binary)
        runs = expand_runs(experiment)
        hook = load_score_hook(experiment)
    except (ExperimentError, ServerError) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_BAD_INPUT
    except BatchStop as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_FAILED
    store = RunStore(out)
    try:
        os.makedirs(store.runs, exist_ok=True)
    except OSError as error:
        print(f"{PROGRAM}: cannot write {store.runs}: {error.strerror or error}", file=sys.stderr)
        return EXIT_FAILED

    stored = {}
    for definition in runs:
        found = store.finished(definition)
        if found and not (retry_failed and found["outcome"]["status"] != "ok"):
            stored[definition["number"]] = found
    resumed = len(stored)
    pending = [d for d in runs if d["number"] not in stored]
    bar = Progress(len(runs), resumed, progress)
    stop = threading.Event()
    stopped_by = None

    def finish(definition, result):
        outcome = result["outcome"]
        if outcome["status"] == "error":
            raise BatchStop(f"run {run_label(definition['number'])}: {outcome['message']}")
        if outcome["status"] == "interrupted":
            return
        store.write(definition, result)
        stored[definition["number"]] = {"definition": definition, "outcome": outcome}
        bar.ended(outcome["status"])

    previous = signal.getsignal(signal.SIGTERM)
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGTERM, signal.default_int_handler)
    code = 0
    try:
        if dask is None:
            _local_pool(pending, max(1, jobs), server_binary, stop, finish)
        else:
            _dask_pool(pending, dask, server_binary, stop, finish)
    except KeyboardInterrupt:
        stopped_by = "interrupted: the finished runs are kept; the same command resumes"
        code = EXIT_INTERRUPTED
    except BatchStop as error:
        stopped_by = str(error)
        code = EXIT_FAILED
    finally:
        bar.close()
        if threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGTERM, previous)
    if stopped_by:
        print(f"{PROGRAM}: {stopped_by}", file=sys.stderr)
    run_seconds = time.monotonic() - began
    try:
        failed = write_results(experiment, runs, stored, store, hook, run_seconds, resumed, max(1, jobs))
    except BatchStop as error:
        # After a stop for a full disk this fails the same way: one line says it.
        if code != EXIT_FAILED:
            print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_FAILED
    if code == 0 and failed:
        code = EXIT_FAILED
    return code


def write_results(experiment, runs, stored, store, hook, seconds, resumed, jobs=1):
    """results.csv, summary.json and report.html (its pictures drawn by
    ``jobs`` processes) from the stored runs; the number of runs that did not
    end well."""
    rows, scores = [], set()
    by_number = {}
    for definition in runs:
        found = stored.get(definition["number"])
        by_number[definition["number"]] = found
        if not found:
            continue
        outcome = found["outcome"]
        run_rows, run_scores = batchresults.run_rows(
            definition, outcome,
            store.read_text(definition, "recording.txt"), store.read_text(definition, "server.out"), hook,
        )
        found["rows"] = run_rows
        rows += run_rows
        scores.update(run_scores)
    table = batchresults.csv_text(rows, experiment["parameters"], scores)
    _write_file(os.path.join(store.out, "results.csv"), table.encode("utf-8"))
    content = batchresults.summary(experiment, by_number, rows, scores, seconds, resumed)
    _write_file(os.path.join(store.out, "summary.json"), batchresults.summary_text(content).encode("utf-8"))
    from .batchreport import report_html

    html = report_html(experiment, runs, by_number, rows, sorted(scores), store, jobs)
    _write_file(os.path.join(store.out, "report.html"), html.encode("utf-8"))
    return content["failed"] + content["notRun"]


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Runs every run of an experiment file (docs/experiments.md), each with its own "
        "lockstep arenasrv, and writes DIR/runs/NNN/, results.csv, summary.json and report.html.",
    )
    parser.add_argument("experiment", help="the experiment file (JSON)")
    parser.add_argument("--out", required=True, metavar="DIR", help="the output folder")
    parser.add_argument("--jobs", type=int, default=1, metavar="N", help="runs at a time (default 1)")
    parser.add_argument("--dask", metavar="ADDRESS", help="a Dask scheduler, tcp://HOST:PORT")
    parser.add_argument("--retry-failed", action="store_true", help="run again the runs that failed")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if args.jobs < 1:
        parser.error("--jobs: expected a whole number of at least 1")
    return run_batch(
        args.experiment, args.out, jobs=args.jobs, dask=args.dask, retry_failed=args.retry_failed,
        progress=not args.no_progress,
    )

