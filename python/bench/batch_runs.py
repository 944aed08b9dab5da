"""Batch throughput: RUNS runs of TICKS ticks with two robots each (two
braitenberg --lockstep programs in the walled world), with --jobs 1, with
--jobs 8 and on a local Dask cluster of 2 workers with 4 processes each; and
the time each run spends outside its programs and its server (starting
them, collecting their files, writing the run's files).

    /usr/bin/python3 python/bench/batch_runs.py [--runs 100] [--ticks 1000] [--skip-dask]

Targets, on a machine with at least 8 cores: --jobs 8 at least 5 times as
fast as --jobs 1; the cluster at least 0.8 times as fast as --jobs 8; at
most 50 ms per run outside its programs and server. Prints one line per
setting and the ratios. Figures: docs/performance.md."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.dirname(HERE)
ROOT = os.path.dirname(PACKAGE_DIR)
sys.path.insert(0, PACKAGE_DIR)

from arena import batchmain as batch  # noqa: E402


def experiment_file(folder, runs, ticks, build):
    experiment = {
        "name": "bench",
        "entries": [{"name": "pair", "programs": [
            {"name": "a", "command": [os.path.join(build, "examples", "braitenberg"), "--lockstep"]},
            {"name": "b", "command": [os.path.join(build, "examples", "braitenberg"), "--lockstep"]},
        ]}],
        "scenarios": [{"name": "walled", "world": os.path.join(ROOT, "examples", "worlds", "walled.json"),
                       "ticks": ticks}],
        "repetitions": runs,
        "timeLimit": 600,
    }
    path = os.path.join(folder, "bench.json")
    with open(path, "w") as file:
        json.dump(experiment, file)
    return path


def timed_batch(path, out, **options):
    """Seconds of the runs alone (the batch's wall time less results and
    report), the whole wall time, and the stored outcomes."""
    began = time.monotonic()
    code = batch.run_batch(path, out, progress=False, **options)
    whole = time.monotonic() - began
    if code not in (0, batch.EXIT_FAILED):
        raise SystemExit(f"batch_runs: the batch ended with exit code {code}")
    with open(os.path.join(out, "summary.json")) as file:
        summary = json.load(file)
    runs_seconds = summary["seconds"]
    # A run that failed still ran: the timing holds; the failures are shown.
    for failure in summary["failures"]:
        print(f"  run {failure['run']:03d} failed: {failure['program']}: {failure['reason']}")
    outcomes = []
    for name in sorted(os.listdir(os.path.join(out, "runs"))):
        with open(os.path.join(out, "runs", name, "run.json")) as file:
            outcomes.append(json.load(file)["outcome"])
    return runs_seconds, whole, outcomes


def start_cluster(workers, processes):
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
         "--no-dashboard"], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
    )
    found, ready = [], threading.Event()

    def read():
        for line in scheduler.stderr:
            if "Scheduler at:" in line and not found:
                found.append(line.split("Scheduler at:", 1)[1].strip())
                ready.set()
        ready.set()

    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(60) or not found:
        raise SystemExit("batch_runs: the Dask scheduler did not start")
    started = [scheduler]
    for _ in range(workers):
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", found[0], "--nworkers", str(processes),
             "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        ))
    from distributed import Client

    with Client(found[0], timeout="30s") as client:
        client.wait_for_workers(workers * processes, timeout=120)
    return found[0], started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--ticks", type=int, default=1000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--skip-dask", action="store_true")
    args = parser.parse_args()
    os.environ.setdefault("ARENA_SERVER", os.path.join(args.build, "server", "arenasrv"))
    print(f"{args.runs} runs of {args.ticks} ticks, two robots each; nproc {os.cpu_count()}")
    with tempfile.TemporaryDirectory(prefix="arena-bench-") as folder:
        path = experiment_file(folder, args.runs, args.ticks, args.build)
        figures = {}
        for label, options in (("jobs 1", {"jobs": 1}), ("jobs 8", {"jobs": 8})):
            runs_seconds, whole, outcomes = timed_batch(path, os.path.join(folder, label.replace(" ", "")), **options)
            figures[label] = runs_seconds
            outside = [(o["seconds"] - o["childSeconds"] + o["writeSeconds"]) * 1000 for o in outcomes]
            print(f"{label}: runs {runs_seconds:.2f} s, with results and report {whole:.2f} s; outside the "
                  f"programs and server per run: median {statistics.median(outside):.1f} ms, "
                  f"max {max(outside):.1f} ms")
        if not args.skip_dask:
            address, processes = start_cluster(2, 4)
            try:
                runs_seconds, whole, _ = timed_batch(path, os.path.join(folder, "dask"), dask=address, jobs=8)
                figures["dask 2x4"] = runs_seconds
                print(f"dask 2x4: runs {runs_seconds:.2f} s, with results and report {whole:.2f} s")
            finally:
                for process in processes:
                    process.terminate()
                for process in processes:
                    process.wait(30)
        print(f"jobs 8 / jobs 1 speed: {figures['jobs 1'] / figures['jobs 8']:.2f}x (target 5x)")
        if "dask 2x4" in figures:
            print(f"dask 2x4 / jobs 8 speed: {figures['jobs 8'] / figures['dask 2x4']:.2f}x (target 0.8x)")


if __name__ == "__main__":
    main()
