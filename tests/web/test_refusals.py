"""arenaweb refuses a replay or world file it cannot use: one line naming the
file and the reason on standard error, exit status 2, and nothing served."""

import os
import subprocess

import pytest

from conftest import WEB

RECORD = "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"


def make(tmp_path, kind):
    """The path of a file of the given kind, made in tmp_path."""
    if kind == "directory":
        return str(tmp_path)
    if kind == "device":
        return "/dev/zero"
    if kind == "fifo":
        path = tmp_path / "fifo"
        os.mkfifo(path)
        return str(path)
    if kind == "missing":
        return str(tmp_path / "no" / "such.txt")
    path = tmp_path / (kind + ".txt")
    path.write_bytes({"nul": RECORD.encode() + b"\0" + RECORD.encode(),
                      "empty": b"",
                      "spaces": b"  \n\t \n",
                      "text": b"frame id x y\n" + RECORD.encode(),
                      "world": b'{"walls": [[0, 0, 5, 0]],}'}[kind])
    return str(path)


@pytest.mark.parametrize("flag, kind, reason", [
    ("--play", "directory", "is a directory"),
    ("--play", "device", "is a device, not a regular file"),
    ("--play", "fifo", "is a FIFO, not a regular file"),
    ("--play", "missing", "No such file or directory"),
    ("--play", "nul", "is not a text file (it holds a NUL byte)"),
    ("--play", "empty", "holds no position records (it is empty or only white space)"),
    ("--play", "spaces", "holds no position records (it is empty or only white space)"),
    ("--play", "text", "holds no position records (line 1, column 1: text that is not a number)"),
    ("--world", "directory", "is a directory"),
    ("--world", "device", "is a device, not a regular file"),
    ("--world", "fifo", "is a FIFO, not a regular file"),
])
def test_a_file_that_cannot_be_used_is_one_line_and_status_2(tmp_path, flag, kind, reason):
    path = make(tmp_path, kind)
    done = subprocess.run([str(WEB), "--http-port", "0", flag, path], cwd=tmp_path,
                          capture_output=True, text=True, timeout=20)
    assert done.returncode == 2, done
    assert done.stderr == "arenaweb: %s: %s\n" % (path, reason)
    assert done.stdout == ""


def test_a_world_file_that_is_no_world_names_the_place(tmp_path):
    path = make(tmp_path, "world")
    done = subprocess.run([str(WEB), "--http-port", "0", "--world", path], cwd=tmp_path,
                          capture_output=True, text=True, timeout=20)
    assert done.returncode == 2, done
    assert done.stderr.startswith("arenaweb: " + path + ": "), done.stderr
    assert done.stderr.count("\n") == 1, done.stderr
