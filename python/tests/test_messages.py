"""The package's texts follow ARENA_LANG, read once when it is imported."""

import os
import socket
import subprocess
import sys

import pytest

from arena import messages

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@pytest.mark.parametrize(
    "value, english",
    [("en", True), ("en_GB.UTF-8", True), ("en-US", True), ("", False), ("cs", False), ("eng", False)],
)
def test_english_is_asked_by_en_and_its_locales(value, english):
    assert messages.english(value) is english


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize(
    "language, expected",
    [
        ("", "cannot connect to 127.0.0.1:{port}: "),
        ("en", "cannot connect to 127.0.0.1 port {port}: "),
    ],
)
def test_cannot_connect_names_the_host_and_port(language, expected):
    port = closed_port()
    program = (
        "import arena\n"
        "try:\n"
        f"    arena.Robot('x', '127.0.0.1', {port}, timeout=5)\n"
        "except arena.errors.CannotConnect as error:\n"
        "    print(error)\n"
    )
    environment = dict(os.environ, ARENA_LANG=language, PYTHONPATH=PACKAGE_DIR)
    out = subprocess.run([sys.executable, "-c", program], env=environment, capture_output=True,
                         text=True, timeout=30).stdout
    assert out.startswith(expected.format(port=port)), out
