"""The real arenaweb's console in the designed texts and in English
(ARENA_LANG=en): a server that is not there yet, then found, then gone; the
page's port; a refusal, which reads the same in both."""

import socket
import urllib.error
import urllib.request

import pytest

from conftest import WEB, Child, Server, wait_until


def free_port():
    """A loopback port that nothing listens on (bound, then released)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("lang, page, unreachable, connected, lost", [
    (None,
     "arenaweb: page on port {web}\n",
     "arenaweb: cannot reach the server at localhost:{srv} (Connection refused); "
     "trying again every 1000 ms\n",
     "arenaweb: connected to the server at localhost:{srv}\n",
     "arenaweb: lost the server at localhost:{srv} (it closed the connection); "
     "trying again every 1000 ms\n"),
    ("en",
     "arenaweb: page on port {web}: open http://localhost:{web}/ in a browser\n",
     "arenaweb: cannot reach arenasrv at localhost port {srv} (Connection refused; is arenasrv "
     "running, with this viewer port?); trying again every 1000 ms\n",
     "arenaweb: connected to arenasrv at localhost port {srv}\n",
     "arenaweb: lost arenasrv at localhost port {srv} (it closed the connection); "
     "trying again every 1000 ms\n"),
], ids=["designed", "english"])
def test_console_speaks_the_language_asked(tmp_path, children, monkeypatch, lang, page,
                                           unreachable, connected, lost):
    viewer_port = free_port()
    if lang:
        monkeypatch.setenv("ARENA_LANG", lang)
    else:
        monkeypatch.delenv("ARENA_LANG", raising=False)
    web = Child([str(WEB), "--http-port", "0", "--port", str(viewer_port)], tmp_path)
    children.append(web)
    line = wait_until(lambda: next((l for l in web.text().splitlines()
                                    if l.startswith("arenaweb: page on port ")), None),
                      what="arenaweb's port line")
    web_port = int(line.split()[4].rstrip(":"))

    def filled(text):
        return text.format(web=web_port, srv=viewer_port)

    assert web.text() == filled(page)
    wait_until(lambda: filled(unreachable) in web.err, what="the unreachable line")
    try:
        urllib.request.urlopen("http://127.0.0.1:%d/nothing" % web_port, timeout=10)
        pytest.fail("a missing path was served")
    except urllib.error.HTTPError as refused:
        assert refused.code == 404
        assert refused.read() == b"not found\n"

    # arenasrv in its designed texts, which the helper waits for.
    monkeypatch.delenv("ARENA_LANG", raising=False)
    server_dir = tmp_path / "server"
    server_dir.mkdir()
    server = Server(server_dir, 0, viewer_port)
    children.append(server)
    wait_until(lambda: filled(connected) in web.text(), what="the connected line")
    server.say("a\n")
    wait_until(lambda: filled(lost) in web.err, what="the lost line")
    assert web.err == filled(unreachable) + filled(lost)
