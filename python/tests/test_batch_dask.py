"""python3 -m arena batch --dask against a real Dask scheduler and two
workers on loopback: the same results.csv as the local pool, and a run
whose worker is lost goes once more to another worker, then counts as failed."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import uuid

import pytest

import arena
from test_batch_runs import PACKAGE_DIR, driver, rows_of, run_batch, tagged, write_experiment

distributed = pytest.importorskip("distributed")


def _address_from(process, found, ready):
    for line in process.stderr:
        if "Scheduler at:" in line and not found:
            found.append(line.split("Scheduler at:", 1)[1].strip())
            ready.set()
    ready.set()


@pytest.fixture(scope="module")
def cluster():
    try:
        arena.find_server()
    except arena.ServerError as error:
        pytest.skip(str(error))
    # The scheduler retries nothing itself, so that the batch's one retry of
    # a lost run is the only one.
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0")
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
         "--no-dashboard"],
        env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
    )
    found, ready = [], threading.Event()
    threading.Thread(target=_address_from, args=(scheduler, found, ready), daemon=True).start()
    workers = []
    try:
        assert ready.wait(60) and found, "the scheduler did not start"
        address = found[0]
        for _ in range(2):
            workers.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers", "1",
                 "--nthreads", "2", "--no-dashboard", "--host", "127.0.0.1"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            ))
        with distributed.Client(address, timeout="30s") as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for process in workers + [scheduler]:
            process.terminate()
        for process in workers + [scheduler]:
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def test_a_cluster_writes_what_the_local_pool_writes(cluster, tmp_path):
    entries = [
        {"name": "pair", "programs": [driver("a"), driver("b", "--gain", "{gain}")]},
        {"name": "trio", "programs": [driver("a", "--gain", "{gain}", robots=3)]},
    ]
    experiment = write_experiment(str(tmp_path), entries=entries)
    local, remote = tmp_path / "local", tmp_path / "remote"
    done = run_batch(experiment, "--out", str(local), "--jobs", "4")
    assert done.returncode == 0, done.stderr
    done = run_batch(experiment, "--out", str(remote), "--dask", cluster)
    assert done.returncode == 0, done.stderr
    assert len(rows_of(local / "results.csv")) == 2 * 4 + 3 * 4
    assert (remote / "results.csv").read_bytes() == (local / "results.csv").read_bytes()
    for run in sorted((local / "runs").iterdir()):
        names = sorted(p.name for p in run.iterdir())
        assert names == sorted(p.name for p in (remote / "runs" / run.name).iterdir())
        for name in ("recording.txt", "a.out", "done.json"):
            assert (run / name).read_bytes() == (remote / "runs" / run.name / name).read_bytes()


def test_a_run_whose_worker_is_lost_goes_once_more_then_fails(cluster, tmp_path):
    tag = uuid.uuid4().hex
    entries = [
        {"name": "lost", "programs": [driver("a", "--tag", tag), driver("b", "--fault", "kill-parent")]},
        {"name": "kept", "programs": [driver(n, "--fault", "exit", "--after", "20") for n in ("a", "b")]},
    ]
    # Long runs: only the batch's watchdog ends the programs of a lost worker.
    experiment = write_experiment(
        str(tmp_path), entries=entries, seeds=[1], parameters={}, scenarios=[{"name": "open", "ticks": 10**8}]
    )
    started = time.monotonic()
    done = run_batch(experiment, "--out", str(tmp_path / "out"), "--dask", cluster, timeout=200)
    assert done.returncode == 1, done.stderr
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert (summary["ok"], summary["failed"]) == (1, 1)
    (failure,) = summary["failures"]
    assert failure["run"] == 1 and failure["program"] == "dask"
    assert failure["reason"].startswith("lost on 2 workers: KilledWorker")
    assert time.monotonic() - started < 200
    deadline = time.monotonic() + 30
    while tagged(tag) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert tagged(tag) == []


def test_ctrl_c_stops_the_runs_on_the_workers(cluster, tmp_path):
    tag = uuid.uuid4().hex
    entries = [{"name": "long", "programs": [driver("a", "--tag", tag), driver("b", "--tag", tag)]}]
    experiment = write_experiment(
        str(tmp_path), entries=entries, seeds=[1, 2, 3, 4, 5, 6], parameters={},
        scenarios=[{"name": "long", "ticks": 10**8}],
    )
    batch = subprocess.Popen(
        [sys.executable, "-m", "arena", "batch", experiment, "--out", str(tmp_path / "out"), "--dask", cluster,
         "--no-progress"],
        env=dict(os.environ, PYTHONPATH=PACKAGE_DIR), stderr=subprocess.PIPE, text=True,
    )

    def running():
        return len(tagged(tag))

    deadline = time.monotonic() + 60
    while running() < 8 and time.monotonic() < deadline:
        time.sleep(0.1)
    # Two workers of two threads: four runs of two programs at once.
    assert running() == 8
    batch.send_signal(signal.SIGINT)
    _, errors = batch.communicate(timeout=60)
    assert batch.returncode == 130, errors
    deadline = time.monotonic() + 30
    while running() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert running() == 0
    assert not list((tmp_path / "out" / "runs").glob("*/done.json"))
