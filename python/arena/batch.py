"""Pipelining: calls queued for one robot, sent in one write, their replies
read in order, as the C++ ``arena::Batch`` does."""

from .numbertext import check_int, float_to_string, int_to_string, narrow_to_float, string_to_double, string_to_int
from .native import native_function
from .records import parse_state_reply
from .robot import MAX_ENDED_REPLY, request_bytes, step_count

# One write carries at most this many requests or bytes; the replies of one
# write then stay well under what the server buffers for a peer that does
# not read.
MAX_REQUESTS_PER_WRITE = 128
MAX_BYTES_PER_WRITE = 16384

_NOT_RUN = object()


class Pending:
    """What a queued call returns, as ``value`` once its batch has run."""

    __slots__ = ("_value",)

    def __init__(self):
        self._value = _NOT_RUN

    @property
    def value(self):
        if self._value is _NOT_RUN:
            raise RuntimeError("the batch of this call has not run")
        return self._value

    def __repr__(self):
        return "<arena.Pending (not run)>" if self._value is _NOT_RUN else f"<arena.Pending {self._value!r}>"


def _real(reply):
    return narrow_to_float(string_to_double(reply))


def _alive(reply):
    return reply == "1"


class Batch:
    """Calls queued for one ``Robot`` (``robot.batch()``) and sent together.

    Each method queues the requests of the ``Robot`` method of the same name
    and returns a ``Pending`` (None for the calls that return nothing);
    ``run()`` sends every request in one write (beyond 128 requests or 16 KiB,
    in further writes after the replies before them are read) and reads the
    replies in order. The first batch on a connection asks "replyEnd 1", alone;
    against a server without the command (a bare "1" back) the batch runs one
    request at a time, the same requests in the same order. Failures raise as
    the single calls do. ``run_batches`` runs several robots' batches together.
    """

    def __init__(self, robot):
        self.robot = robot
        self._requests = []
        self._reads = []  # per request: None (reply ignored) or (read, pending)

    def __len__(self):
        return len(self._requests)

    def _queue(self, request, read=None):
        return self._queue_bytes(request_bytes(request), read)

    def _queue_bytes(self, data, read=None):
        # `data`: a whole request with its NUL, known to be one the server takes.
        self._requests.append(data)
        if read is None:
            self._reads.append(None)
            return None
        pending = Pending()
        self._reads.append((read, pending))
        return pending

    def send_command(self, type, value=""):
        """Any request; its reply as text."""
        return self._queue(f"{type}\n{value}", str)

    def set_left_motor(self, power):
        self._queue_bytes(b"setLeftMotor\n%d\0" % check_int(power, "power"))

    def set_right_motor(self, power):
        self._queue_bytes(b"setRightMotor\n%d\0" % check_int(power, "power"))

    def set_motors(self, left, right):
        self.set_left_motor(left)
        self.set_right_motor(right)

    def set_left_servo(self, setting):
        self._queue_bytes(b"setLeftServo\n%d\0" % check_int(setting, "setting"))

    def set_right_servo(self, setting):
        self._queue_bytes(b"setRightServo\n%d\0" % check_int(setting, "setting"))

    def set_color(self, red, green, blue):
        self._queue(f"Rcolor\n{int_to_string(red)}")
        self._queue(f"Gcolor\n{int_to_string(green)}")
        self._queue(f"Bcolor\n{int_to_string(blue)}")

    def set_position(self, x, y):
        self._queue(f"positionX\n{float_to_string(x)}")
        self._queue(f"positionY\n{float_to_string(y)}")

    def set_rotation(self, angle):
        self._queue(f"rotation\n{float_to_string(angle)}")

    def get_sensor_value(self, index):
        return self._queue(f"getSensorValue\n{int_to_string(index)}", string_to_int)

    def read_left_encoder(self):
        return self._queue_bytes(b"encoder\nleft\0", string_to_int)

    def read_right_encoder(self):
        return self._queue_bytes(b"encoder\nright\0", string_to_int)

    def number_of_robots(self):
        return self._queue_bytes(b"numberOfRobots\n\0", string_to_int)

    def get_my_id(self):
        return self._queue_bytes(b"getMyId\n\0", string_to_int)

    def am_i_alive(self):
        return self._queue_bytes(b"amIAlive\n\0", _alive)

    def distance_from_robot(self, robot):
        return self._queue(f"distanceFromRobot\n{int_to_string(robot)}", _real)

    def angle_from_robot(self, robot):
        return self._queue(f"angleFromRobot\n{int_to_string(robot)}", _real)

    def step(self, n=1):
        return self._queue_bytes(b"step\n%d\0" % step_count(n), self.robot._tick_reply)

    def get_state(self, robot=None):
        if robot is None:
            return self._queue_bytes(b"getState\n\0", parse_state_reply)
        return self._queue(f"getState\n{int_to_string(robot)}", parse_state_reply)

    def run(self):
        """Sends the queued requests, reads every reply, and returns the
        values in order (None for the calls that return nothing)."""
        return run_batches([self])[0]

    def clear(self):
        """Forgets the queued calls, to queue new ones."""
        self._requests = []
        self._reads = []


def run_batches(batches):
    """Runs several robots' batches together: the first write of every batch
    goes out before any reply is read, as one thread driving several robots
    of a lockstep server needs. Without pipelining on every robot, the k-th
    request of every batch goes out before the k-th replies are read. Returns
    one list of values per batch. A failure on one robot still reads the
    other robots' replies, so that their connections stay in step, then
    raises."""
    batches = list(batches)
    together = True
    for batch in batches:
        if batch._requests and not batch.robot._ask_reply_end():
            together = False
    robots = [batch.robot for batch in batches]
    replies = [[] for _ in batches]
    sent = [0] * len(batches)
    failures = [None] * len(batches)
    while True:
        writes = []
        counts = []
        for b, batch in enumerate(batches):
            requests = batch._requests
            start = sent[b]
            if failures[b] is not None or start == len(requests):
                writes.append(None)
                counts.append(0)
                continue
            end = start + 1
            if together:
                size = len(requests[start])
                limit = min(len(requests), start + MAX_REQUESTS_PER_WRITE)
                while end < limit and size + len(requests[end]) <= MAX_BYTES_PER_WRITE:
                    size += len(requests[end])
                    end += 1
            writes.append(b"".join(requests[start:end]) if end > start + 1 else requests[start])
            counts.append(end - start)
            sent[b] = end
        if not any(counts):
            break
        for got, more in zip(replies, exchange_together(robots, writes, counts, failures, together)):
            got += more
    raise_first(failures)
    results = []
    for batch, got in zip(batches, replies):
        values = []
        for read, reply in zip(batch._reads, got):
            if read is None:
                values.append(None)
            else:
                value = read[0](reply)
                read[1]._value = value
                values.append(value)
        results.append(values)
    return results


def exchange_together(robots, writes, counts, failures, ended=True):
    """One round on several connections: ``writes[k]`` (whole requests) to
    ``robots[k]``, every write before any read, then the ``counts[k]`` replies
    of each, as a list per robot (empty where nothing was sent). A robot
    with ``counts[k]`` 0 or a failure already in ``failures[k]`` is left
    out; a new failure goes into ``failures[k]`` and the other robots go on.
    With ``ended`` false each write holds one request and gets one reply of
    one receive; with it true the replies end in NUL bytes, and a failed read
    closes the connection, since later replies would pair with the wrong
    requests."""
    native = native_function("exchange_ended") if ended else None
    if native is not None:
        return _exchange_compiled(native, robots, writes, counts, failures)
    sent = []
    for k, robot in enumerate(robots):
        if counts[k] and failures[k] is None:
            try:
                robot._send_bytes(writes[k])
            except Exception as error:
                failures[k] = error
            else:
                sent.append(k)
    replies = [()] * len(robots)
    for k in sent:
        robot = robots[k]
        try:
            replies[k] = robot._receive_replies(counts[k]) if ended else [robot._receive()]
        except Exception as error:
            failures[k] = error
            if ended:
                robot._drop()
    return replies


def _exchange_compiled(native, robots, writes, counts, failures):
    # exchange_together's round with NUL-ended replies, by the compiled
    # module: the same waits, failures and replies, without a Python call
    # per connection.
    fds = []
    for k, robot in enumerate(robots):
        if not counts[k] or failures[k] is not None:
            fds.append(-1)
        elif robot._socket is None:
            failures[k] = robot._failure("closed before")
            fds.append(-1)
        else:
            fds.append(robot._socket.fileno())
    results = native(
        fds,
        writes,
        counts,
        [robot._received for robot in robots],
        [robot.timeout for robot in robots],
        MAX_ENDED_REPLY,
    )
    replies = [()] * len(robots)
    for k, result in enumerate(results):
        if result is not None:
            first, rest = result
            robot = robots[k]
            if type(first) is list:
                replies[k] = first
                robot._received = rest
            else:
                failures[k] = robot._failure(first, rest)
                robot._drop()
    return replies


def raise_first(failures):
    """Raises the first failure of a list of failures or None."""
    for failure in failures:
        if failure is not None:
            raise failure
