"""A stand-in for arenasrv in tests: listens on a loopback port chosen by the
system, takes robot connections one after the other, records every byte it
receives and answers each request from a script or a small model."""

import socket
import threading
import time


def wait_until(ready, limit=20.0):
    """Polls ``ready`` every few milliseconds until it is true or ``limit``
    seconds have passed; its last value."""
    deadline = time.monotonic() + limit
    while not ready():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


class EncoderModel:
    """Wheels whose counts follow the motor powers, driven by the requests
    alone, so that any client sending the same requests sees the same counts:
    each "setRightMotor" (the end of setting both motors) and each tick of a
    "step" advance every wheel by a quarter of its power."""

    def __init__(self, left=0, right=0):
        self.left, self.right = left, right
        self.left_power = self.right_power = 0
        self.tick = 0

    def _advance(self, ticks):
        self.left += int(self.left_power / 4) * ticks
        self.right += int(self.right_power / 4) * ticks

    def reply(self, request):
        word, _, value = request.partition("\n")
        if word == "setLeftMotor":
            self.left_power = int(value)
        elif word == "setRightMotor":
            self.right_power = int(value)
            self._advance(1)
        elif word == "encoder" and value == "left":
            return str(self.left)
        elif word == "encoder" and value == "right":
            return str(self.right)
        elif word == "step":
            ticks = max(1, int(value or "1"))
            self.tick += ticks
            self._advance(ticks)
            return str(self.tick)
        return None


class ScriptedPeer:
    """``script(request, replies)``: the replies to a request (type "\\n"
    value), one after the other, the last one repeating. A request without a
    script goes to the model, if any, else is answered "1"; "finish\\n" closes
    the connection without a reply. A reply given as a tuple of texts is sent in those pieces."""

    def __init__(self, model=None):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._replies = {}
        self._bytes = bytearray()
        self._close_after = -1
        self._silent_after = -1
        self._stopping = False
        self.model = model
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def close(self):
        self._stopping = True
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._thread.join(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def script(self, request, replies):
        with self._lock:
            self._replies[request] = [self._encoded(r) for r in replies]

    @staticmethod
    def _encoded(reply):
        # A tuple of pieces is sent piece by piece, a moment apart.
        if isinstance(reply, tuple):
            return tuple(piece.encode("latin-1") for piece in reply)
        return reply.encode("latin-1") if isinstance(reply, str) else reply

    def close_after(self, count):
        """Answers ``count`` more requests, then closes the connection at the
        next one instead of replying."""
        with self._lock:
            self._close_after = count

    def silent_after(self, count):
        """Answers ``count`` more requests, then reads on without replying."""
        with self._lock:
            self._silent_after = count

    @property
    def bytes(self):
        with self._lock:
            return bytes(self._bytes)

    def requests(self):
        """The requests received so far, without their NUL bytes."""
        parts = self.bytes.split(b"\0")
        return [p.decode("utf-8") for p in parts[:-1]]

    def clear(self):
        with self._lock:
            self._bytes.clear()

    def wait_for_requests(self, count):
        return wait_until(lambda: len(self.requests()) >= count)

    def _reply_to(self, request):
        with self._lock:
            replies = self._replies.get(request)
            if replies:
                reply = replies[0]
                if len(replies) > 1:
                    replies.pop(0)
                return reply
        if self.model is not None:
            modelled = self.model.reply(request)
            if modelled is not None:
                return modelled.encode("latin-1")
        return b"1"

    def _serve(self):
        while not self._stopping:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with connection:
                self._serve_one(connection)

    def _serve_one(self, connection):
        pending = b""
        connection.settimeout(0.05)
        while not self._stopping:
            try:
                data = connection.recv(65536)
            except TimeoutError:
                continue
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self._bytes += data
            pending += data
            while b"\0" in pending:
                raw, pending = pending.split(b"\0", 1)
                request = raw.decode("utf-8")
                with self._lock:
                    close_now = self._close_after == 0
                    if self._close_after > 0:
                        self._close_after -= 1
                    silent = self._silent_after == 0
                    if self._silent_after > 0:
                        self._silent_after -= 1
                if close_now or request == "finish\n":
                    return
                if silent:
                    continue
                reply = self._reply_to(request)
                if isinstance(reply, tuple):
                    for piece in reply:
                        connection.sendall(piece)
                        time.sleep(0.02)
                else:
                    connection.sendall(reply)
