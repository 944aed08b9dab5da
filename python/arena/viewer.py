"""The viewer stream of arenasrv's viewer port, read as robot records."""

import socket

from .errors import CannotConnect, ConnectionLost, ProtocolError, Timeout
from .numbertext import check_int
from .records import parse_robot_records

RECEIVE_SIZE = 65536
# Far beyond the longest record the server writes (25 numbers of at most 13
# characters each and their separators).
MAX_RECORD_TEXT = 65536


class StreamCutter:
    """Cuts the stream text into records at "$", whatever the pieces it
    arrives in."""

    def __init__(self):
        self._pending = ""

    def feed(self, text):
        """The records completed by ``text``, as RobotRecords. Raises
        ProtocolError for a record longer than any the server writes."""
        self._pending += text
        if "$" not in text:
            if len(self._pending) > MAX_RECORD_TEXT:
                raise ProtocolError(f"no record end after {len(self._pending)} characters")
            return []
        *whole, self._pending = self._pending.split("$")
        return parse_robot_records(whole)

    @property
    def pending(self):
        """Text received after the last "$"."""
        return self._pending


class Viewer:
    """A connection to the server's viewer port.

    Iterating gives snapshots: lists of ``arena.RobotRecord`` of every alive
    robot in ascending id. The stream marks no snapshot boundary, so a
    snapshot is complete when a record arrives whose id is not larger than
    the one before it; it is therefore handed out when the next snapshot
    begins (about 50 ms later). ``records()`` gives each record as soon as it
    has arrived. Iteration ends when the server closes the stream; a failed
    receive raises ``ConnectionLost``, and a ``timeout`` (seconds) without
    data raises ``Timeout``.
    """

    def __init__(self, host="localhost", port=2222, timeout=None):
        port = check_int(port, "port")
        if not 0 < port < 65536:
            raise ValueError(f"port {port} is not a port (1 to 65535)")
        self.host = host
        self.port = port
        self.timeout = timeout
        self._cutter = StreamCutter()
        self._last_id = None
        self._snapshot = []
        try:
            self._socket = socket.create_connection((host, port), timeout=timeout)
        except TimeoutError:
            raise Timeout(f"no connection to {host}:{port} within {timeout} s") from None
        except OSError as error:
            raise CannotConnect(f"cannot connect to {host}:{port}: {error.strerror or error}") from None

    def close(self):
        """Closes the connection."""
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _receive(self):
        if self._socket is None:
            return ""
        try:
            data = self._socket.recv(RECEIVE_SIZE)
        except TimeoutError:
            self.close()
            raise Timeout(f"no data from the viewer port within {self.timeout} s") from None
        except OSError as error:
            self.close()
            raise ConnectionLost(f"cannot receive from the viewer port: {error.strerror or error}") from None
        if not data:
            self.close()
        return data.decode("latin-1")

    def records(self):
        """Each robot record as it arrives, until the server closes the stream."""
        while True:
            text = self._receive()
            if not text:
                return
            yield from self._cutter.feed(text)

    def __iter__(self):
        for record in self.records():
            if self._last_id is not None and record.id <= self._last_id and self._snapshot:
                snapshot, self._snapshot = self._snapshot, []
                self._snapshot.append(record)
                self._last_id = record.id
                yield snapshot
                continue
            self._snapshot.append(record)
            self._last_id = record.id
        if self._snapshot:
            snapshot, self._snapshot = self._snapshot, []
            yield snapshot
