"""One robot: one connection to arenasrv's robot port, one method per call of
the C++ robot library, the same bytes on the wire."""

import math
import operator
import select
import socket
import time

from . import environment, messages, motion
from .errors import ArenaError, CannotConnect, ConnectionLost, ProtocolError, Timeout
from .motion import TURN_IN_PLACE, TURN_LEFT_WHEEL, TURN_RIGHT_WHEEL, saturate
from .numbertext import (
    check_int,
    float_to_string,
    int_to_string,
    narrow_to_float,
    string_to_double,
    string_to_int,
)
from .records import parse_state_reply

# A request, its NUL terminator included, fits in this many bytes; the server
# ends a connection whose request runs longer.
MAX_REQUEST_SIZE = 4095
# A reply is the bytes of one receive of at most this many.
REPLY_BUFFER_SIZE = 4096
# "step" takes 1 to this many ticks at once.
MAX_STEP_TICKS = 1_000_000
# The simulation's tick in milliseconds, for waiting in lockstep.
TICK_MILLISECONDS = 50
# Pause between two polls of the waiting loops outside lockstep, in seconds.
POLL_INTERVAL = 0.001
# A motion call whose encoders stand still this long, in seconds, raises
# Timeout when the robot has no timeout of its own.
STALL_SECONDS = 10.0
# With replies ended by NUL bytes, a reply longer than this is taken for a
# faulty peer rather than buffered without end.
MAX_ENDED_REPLY = 65536


# One wait of _wait_until_ready lasts at most this many seconds (poll takes
# no more than about 24 days); a longer timeout waits again.
_LONGEST_WAIT = 86400.0
_HAS_POLL = hasattr(select, "poll")


def _wait_until_ready(sock, writing, deadline):
    # Until `sock` can be written (or read), or TimeoutError once the
    # monotonic clock has passed `deadline` (None: no end).
    while True:
        if deadline is None:
            wait = None
        else:
            wait = deadline - time.monotonic()
            if wait <= 0:
                raise TimeoutError
            wait = min(wait, _LONGEST_WAIT)
        if _HAS_POLL:
            poller = select.poll()
            poller.register(sock, select.POLLOUT if writing else select.POLLIN)
            if poller.poll(None if wait is None else math.ceil(wait * 1000)):
                return
        else:
            readable, writable, _ = select.select([] if writing else [sock], [sock] if writing else [], [], wait)
            if readable or writable:
                return


def _when_ready(sock, writing, call, arg, deadline):
    # call(arg) on the non-blocking `sock`: at once, or each time the socket
    # is ready again (TimeoutError once `deadline` has passed).
    while True:
        try:
            return call(arg)
        except BlockingIOError:
            _wait_until_ready(sock, writing, deadline)


class Robot:
    """One robot on the server, over one connection.

    The constructor connects to ``host``:``port`` and registers the robot with
    "connect" and ``name`` (as the C++ ``startClient`` does, without prompts).
    ``timeout`` (seconds, None for none) bounds the connect and every reply:
    a call that waits longer raises ``Timeout`` and closes the connection,
    since a late reply would put requests and replies out of step. A failed
    send or receive, or a connection closed by the server, raises
    ``ConnectionLost``; after either, every call raises ``ConnectionLost``.

    With ``lockstep`` true, the waiting loops (``go_straight``, ``turn``,
    ``busy_wait``) step the simulation one tick between polls instead of
    pausing for a millisecond of wall time. ``go_straight`` and ``turn``
    raise ``Timeout`` when the encoders do not change for ``timeout`` seconds
    (10 when None), as on a lockstep server without ``lockstep``.

    ``name``, ``host``, ``port`` and ``lockstep`` left None come from
    ARENA_NAME, ARENA_HOST, ARENA_PORT and ARENA_LOCKSTEP, else from the
    defaults "Velotar", "localhost", 1111 and False; with ARENA_START set the
    robot is placed there after registration (``arena.environment``).

    Used as a context manager, the robot sends "finish" on exit.
    """

    def __init__(self, name=None, host=None, port=None, timeout=None, lockstep=None):
        name, host, port, lockstep, place = environment.robot_settings(name, host, port, lockstep)
        port = check_int(port, "port")
        if not 0 < port < 65536:
            raise ValueError(f"port {port} is not a port (1 to 65535)")
        self.name = name
        self.host = host
        self.port = port
        self.timeout = timeout
        self.lockstep = lockstep
        self._led_state = False
        self._socket = None
        # The last encoder counts read, for the motion calls' stall check.
        self._encoders_seen = (None, None)
        # Pipelining: None until "replyEnd 1" is asked, then whether every
        # reply ends in a NUL byte; _received keeps what came after the last one.
        self._reply_end = None
        self._received = b""
        try:
            opened = socket.create_connection((host, port), timeout=timeout)
        except TimeoutError:
            raise Timeout(messages.text("no_connection_in_time", host=host, port=port, timeout=timeout)) from None
        except OSError as error:
            reason = error.strerror or error
            raise CannotConnect(messages.text("cannot_connect", host=host, port=port, reason=reason)) from None
        opened.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # Sends and receives are tried at once and wait (at most the
        # timeout) only when the socket is not ready: a socket with a
        # timeout of its own would poll before every call.
        opened.setblocking(False)
        self._socket = opened
        try:
            reply = self.send_command("connect", name)
        except BaseException:
            self._drop()
            raise
        if reply == "0":
            self._drop()
            raise ArenaError(f"the server refused the name {name!r}")
        if place is not None:
            self._go_to_start(place)

    def _go_to_start(self, place):
        x, y, heading = place
        self.set_position(x, y)
        if heading is not None:
            self.set_rotation(heading)

    # ---- Connection and request channel ----

    @property
    def connected(self):
        """True until the connection is closed or has failed."""
        return self._socket is not None

    def exchange(self, request):
        """Sends one request (a NUL byte is appended) and returns the reply of
        one receive (``exchange``)."""
        self._send(request)
        return self._receive()

    def send_command(self, type, value=""):
        """Sends ``type``, a line feed and ``value`` as one request and returns
        its reply (``sendCommand``)."""
        return self.exchange(f"{type}\n{value}")

    def close(self):
        """Sends "finish" and waits until the server has closed the connection
        (``stopClient``, ``disconnectFromServer``). Does nothing when the
        connection is already closed."""
        if self._socket is None:
            return
        try:
            self._send("finish\n")
            # The server ends the connection on "finish" without a reply.
            while True:
                self._receive_some()
        except (ArenaError, OSError):
            pass
        finally:
            self._drop()

    stop_client = close

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "connected" if self.connected else "closed"
        return f"<arena.Robot {self.name!r} {self.host}:{self.port} {state}>"

    def _drop(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None
        self._received = b""

    def _send(self, request):
        self._send_bytes(request_bytes(request))

    def _send_bytes(self, data):
        # Requests already checked and ended with their NUL bytes.
        if self._socket is None:
            raise self._failure("closed before")
        sock = self._socket
        try:
            # All of it within the timeout, in as many sends as it takes.
            deadline = self._deadline()
            rest = memoryview(data)
            while rest:
                rest = rest[_when_ready(sock, True, sock.send, rest, deadline) :]
        except TimeoutError:
            self._drop()
            raise self._failure("send timeout") from None
        except OSError as error:
            self._drop()
            raise self._failure("send failed", error.strerror or error) from None

    def _receive(self):
        if self._reply_end:
            return self._receive_ended()
        return self._receive_some().decode("latin-1")

    def _receive_some(self):
        if self._socket is None:
            raise self._failure("closed before")
        sock = self._socket
        try:
            data = _when_ready(sock, False, sock.recv, REPLY_BUFFER_SIZE, self._deadline())
        except TimeoutError:
            self._drop()
            raise self._failure("receive timeout") from None
        except OSError as error:
            self._drop()
            raise self._failure("receive failed", error.strerror or error) from None
        if not data:
            self._drop()
            raise self._failure("closed")
        return data

    def _failure(self, kind, detail=""):
        # The error of a failed send or receive, by its kind (the compiled
        # exchange reports the same kinds).
        if kind == "closed before":
            return ConnectionLost("the connection to the server is closed")
        if kind == "send timeout":
            return Timeout(f"sending to the server took longer than {self.timeout} s")
        if kind == "send failed":
            return ConnectionLost(f"cannot send to the server: {detail}")
        if kind == "receive timeout":
            return Timeout(f"no reply from the server within {self.timeout} s")
        if kind == "receive failed":
            return ConnectionLost(f"cannot receive from the server: {detail}")
        if kind == "closed":
            return ConnectionLost("the server closed the connection")
        return ProtocolError(f"replies of more than {MAX_ENDED_REPLY} bytes without their end")

    def _deadline(self):
        return None if self.timeout is None else time.monotonic() + self.timeout

    # ---- Pipelining ----

    @property
    def pipelining(self):
        """True once the server has agreed to end every reply on this
        connection with a NUL byte ("replyEnd 1", asked by the first batch),
        so that a batch goes out in one write."""
        return bool(self._reply_end) and self._socket is not None

    def batch(self):
        """A new ``arena.Batch`` of calls for this robot, sent in one write."""
        from .batch import Batch

        return Batch(self)

    def _ask_reply_end(self):
        # Once per connection, alone: a server without the command answers
        # a bare "1" (as to any unknown word), one with it "1" and a NUL.
        if self._reply_end is None:
            self._reply_end = False
            self._reply_end = self.exchange("replyEnd\n1") == "1\0"
        return self._reply_end

    def _receive_ended(self):
        # One receive may hold several replies, or part of one.
        received = self._received
        end = received.find(b"\0")
        while end < 0:
            if len(received) > MAX_ENDED_REPLY:
                self._drop()
                raise ProtocolError(f"a reply of more than {MAX_ENDED_REPLY} bytes without its end")
            try:
                received += self._receive_some()
            except ConnectionLost:
                self._received = b""
                raise
            end = received.find(b"\0")
        self._received = received[end + 1 :]
        return received[:end].decode("latin-1")

    def _receive_replies(self, count):
        # The next `count` replies, all NUL-ended, as a list.
        received = self._received
        while received.count(b"\0") < count:
            if len(received) > MAX_ENDED_REPLY * count:
                self._drop()
                raise self._failure("too long")
            try:
                received += self._receive_some()
            except ConnectionLost:
                self._received = b""
                raise
        replies = received.split(b"\0", count)
        self._received = replies.pop()
        return [reply.decode("latin-1") for reply in replies]

    def _int_reply(self, type, value=""):
        return string_to_int(self.send_command(type, value))

    def _float_reply(self, type, value=""):
        return narrow_to_float(string_to_double(self.send_command(type, value)))

    # ---- Robot commands ----

    def set_left_motor(self, power):
        """Left motor power, 127 full scale, not limited (``setLeftMotor``)."""
        self.send_command("setLeftMotor", int_to_string(power))

    def set_right_motor(self, power):
        """Right motor power (``setRightMotor``)."""
        self.send_command("setRightMotor", int_to_string(power))

    def set_motors(self, left, right):
        """Both powers, left first (``setMotors``)."""
        self.set_left_motor(left)
        self.set_right_motor(right)

    def stop_left_motor(self):
        """Power 0, then "stopLeftMotor"; the wheel coasts to rest (``stopLeftMotor``)."""
        self.set_left_motor(0)
        self.send_command("stopLeftMotor", "0")

    def stop_right_motor(self):
        """Power 0, then "stopRightMotor" (``stopRightMotor``)."""
        self.set_right_motor(0)
        self.send_command("stopRightMotor", "0")

    def get_sensor_value(self, index):
        """Value of sensor ``index``, 0 to 7 (``getSensorValue``)."""
        return self._int_reply("getSensorValue", int_to_string(index))

    def is_start_button_pressed(self):
        """True unless the server answers exactly "0" (``isStartButtonPressed``)."""
        return self.send_command("isStartButtonPressed", "") != "0"

    def wait_for_start_button(self):
        """Asks again and again, without pause, until the button is reported
        pressed (``waitForStartButton``)."""
        while self.send_command("isStartButtonPressed", "") == "0":
            pass

    def busy_wait(self, microseconds):
        """Waits ``microseconds`` in whole milliseconds, less than 1000 returning
        at once (``busyWait``). In lockstep: one "step" per tick that the wait
        covers (50 ms each, rounded up) instead of wall time."""
        microseconds = operator.index(microseconds)
        if not 0 <= microseconds <= 0xFFFFFFFF:
            raise ValueError(f"microseconds {microseconds} is outside 0 to 4294967295")
        milliseconds = microseconds // 1000
        if self.lockstep:
            for _ in range((milliseconds + TICK_MILLISECONDS - 1) // TICK_MILLISECONDS):
                self.step(1)
            return
        deadline = time.monotonic() + milliseconds / 1000
        while (left := deadline - time.monotonic()) > 0:
            time.sleep(left)

    def wait_for_start(self, microseconds):
        """wait_for_start_button, then busy_wait (``waitForStart``)."""
        self.wait_for_start_button()
        self.busy_wait(microseconds)

    def set_left_servo(self, setting):
        """Left servo setting (``setLeftServo``)."""
        self.send_command("setLeftServo", int_to_string(setting))

    def set_right_servo(self, setting):
        """Right servo setting (``setRightServo``)."""
        self.send_command("setRightServo", int_to_string(setting))

    def led_on(self):
        """Switches the LED on (``ledOn``)."""
        self.send_command("led", "1")
        self._led_state = True

    def led_off(self):
        """Switches the LED off (``ledOff``)."""
        self.send_command("led", "0")
        self._led_state = False

    def led_toggle(self):
        """Switches the LED by this object's own memory of its state, without
        asking the server (``ledToggle``)."""
        if self._led_state:
            self.led_off()
        else:
            self.led_on()

    def set_red_color(self, value):
        """Red colour component, 0 to 255 (``setRedColor``)."""
        self.send_command("Rcolor", int_to_string(value))

    def set_green_color(self, value):
        """Green colour component (``setGreenColor``)."""
        self.send_command("Gcolor", int_to_string(value))

    def set_blue_color(self, value):
        """Blue colour component (``setBlueColor``)."""
        self.send_command("Bcolor", int_to_string(value))

    def set_color(self, red, green, blue):
        """Red, green, then blue (``setColor``)."""
        self.set_red_color(red)
        self.set_green_color(green)
        self.set_blue_color(blue)

    def number_of_robots(self):
        """Robots known to the simulation at the last tick (``numberOfRobots``)."""
        return self._int_reply("numberOfRobots", "")

    def distance_from_robot(self, robot):
        """Distance to robot ``robot`` in length units after the last tick; -1
        for a number the server does not hold (``distanceFromRobot``)."""
        return self._float_reply("distanceFromRobot", int_to_string(robot))

    def angle_from_robot(self, robot):
        """Bearing of robot ``robot`` in degrees, -180 to 180, positive towards
        growing heading; 0 for the own number, -1 for a number the server does
        not hold (``angleFromRobot``)."""
        return self._float_reply("angleFromRobot", int_to_string(robot))

    def get_my_id(self):
        """The own robot number, 0, 1, 2, ... in order of connection (``getMyId``)."""
        return self._int_reply("getMyId", "")

    def am_i_alive(self):
        """True only while the robot takes part: the reply is exactly "1" (``amIAlive``)."""
        return self.send_command("amIAlive", "") == "1"

    def set_position(self, x, y):
        """Places the robot; sent as 32-bit floats with six significant digits
        (``setPosition``). Returns True."""
        self.send_command("positionX", float_to_string(x))
        self.send_command("positionY", float_to_string(y))
        return True

    def set_rotation(self, angle):
        """Sets the heading in radians (``setRotation``). Returns True."""
        self.send_command("rotation", float_to_string(angle))
        return True

    def read_left_encoder(self):
        """Left encoder count, 1000 per length unit of wheel travel (``readLeftEncoder``)."""
        count = self._int_reply("encoder", "left")
        self._encoders_seen = (count, self._encoders_seen[1])
        return count

    def read_right_encoder(self):
        """Right encoder count (``readRightEncoder``)."""
        count = self._int_reply("encoder", "right")
        self._encoders_seen = (self._encoders_seen[0], count)
        return count

    def step(self, n=1):
        """Waits until the simulation has run ``n`` more ticks for this robot
        (1 to 1,000,000; values outside are brought into that range) and returns
        the number of ticks run since the server started (``stepSimulation``).

        With ``arenasrv --lockstep`` a tick runs once every stepping connection
        waits in "step"; otherwise the reply comes after the n-th next tick."""
        reply = self.send_command("step", int_to_string(step_count(n)))
        return self._tick_reply(reply)

    step_simulation = step

    def get_state(self, robot=None):
        """The record of robot ``robot`` (None: this robot) after the last tick,
        as an ``arena.RobotRecord``; None for a number the server does not hold
        (``getState``)."""
        value = "" if robot is None else int_to_string(robot)
        self._send(f"getState\n{value}")
        return self._state_reply()

    def _tick_reply(self, reply):
        if not reply.isdigit() or not reply.isascii():
            raise ProtocolError(f"not a tick number: {reply[:200]!r}")
        return string_to_int(reply)

    def _state_reply(self):
        return parse_state_reply(self._state_text())

    def _state_text(self):
        # The whole text of a "getState" reply.
        reply = self._receive()
        if reply == "-1":
            return reply
        # A record ends in "$"; should it come in pieces, the rest follows
        # (with NUL-ended replies the whole reply is already there).
        while not self._reply_end and not reply.endswith("$") and len(reply) < REPLY_BUFFER_SIZE:
            reply += self._receive()
        return reply

    # ---- Encoder-regulated motion ----

    def _poll_pause(self, stall=None):
        if stall is not None:
            stall.check(self._encoders_seen)
        if self.lockstep:
            self.step(1)
        else:
            time.sleep(POLL_INTERVAL)

    def _stall_watch(self, call):
        return _StallWatch(call, STALL_SECONDS if self.timeout is None else self.timeout, self.lockstep)

    def regulate_left(self, target):
        """One proportional step of the left wheel towards an absolute encoder
        target; True when it is within the tolerance (``regulateLeft``)."""
        target = check_int(target, "target")
        self.set_left_motor(motion.power_toward(target, self.read_left_encoder()))
        return motion.is_within(self.read_left_encoder(), target, motion.TARGET_TOLERANCE)

    def regulate_right(self, target):
        """The same for the right wheel (``regulateRight``)."""
        target = check_int(target, "target")
        self.set_right_motor(motion.power_toward(target, self.read_right_encoder()))
        return motion.is_within(self.read_right_encoder(), target, motion.TARGET_TOLERANCE)

    def regulate_both(self, left_target, right_target):
        """One step of both wheels; True when both are at their targets. The
        right wheel is checked first, the left only if the right is there
        (``regulateBoth``)."""
        left_target = check_int(left_target, "left target")
        right_target = check_int(right_target, "right target")
        left = self.read_left_encoder()
        right = self.read_right_encoder()
        self.set_motors(motion.power_toward(left_target, left), motion.power_toward(right_target, right))
        if not motion.is_within(self.read_right_encoder(), right_target, motion.TARGET_TOLERANCE):
            return False
        return motion.is_within(self.read_left_encoder(), left_target, motion.TARGET_TOLERANCE)

    def turn(self, amount, mode=TURN_IN_PLACE):
        """Turns by ``amount`` (amount * 70 / 6 encoder counts) in place (mode
        0), on the left wheel (127) or on the right wheel (-127), and returns
        at the targets with both motors at 0; any other mode only stops the
        motors. A positive amount lowers the heading in modes 0 and -127 and
        raises it in mode 127 (``turn``)."""
        amount = check_int(amount, "amount")
        mode = check_int(mode, "mode")
        left0 = self.read_left_encoder()
        right0 = self.read_right_encoder()
        counts = motion.trunc_div(amount * 70, 6)
        half = motion.trunc_div(counts, 2)
        if mode == TURN_IN_PLACE:
            targets = (saturate(left0 - half), saturate(right0 + half))
        elif mode == TURN_LEFT_WHEEL:
            targets = (saturate(left0 + counts), right0)
        elif mode == TURN_RIGHT_WHEEL:
            targets = (left0, saturate(right0 + counts))
        else:
            targets = None
        if targets is not None:
            stall = self._stall_watch("turn")
            while not self.regulate_both(*targets):
                self._poll_pause(stall)
        self.set_motors(0, 0)

    def steer(self, balance, speed):
        """One step of straight driving at ``speed`` (limited to -126..126)
        that keeps (left - right count) at ``balance`` (``steer``)."""
        balance = check_int(balance, "balance")
        speed = motion.limit_value(check_int(speed, "speed"), motion.SPEED_LIMIT, -motion.SPEED_LIMIT)
        left = self.read_left_encoder()
        right = self.read_right_encoder()
        diff = left - right - balance
        self.set_motors(
            motion.limit_value(saturate(speed - diff), motion.POWER_LIMIT, -motion.POWER_LIMIT),
            motion.limit_value(saturate(speed + diff), motion.POWER_LIMIT, -motion.POWER_LIMIT),
        )

    def go_straight(self, distance, speed):
        """Drives ``distance`` encoder counts straight at ``speed`` (give it the
        sign of distance) and returns when a wheel has reached its target or
        run past it, with both motors at 0 (``goStraight``)."""
        distance = check_int(distance, "distance")
        speed = check_int(speed, "speed")
        balance_left = self.read_left_encoder()
        balance_right = self.read_right_encoder()
        balance = saturate(balance_left - balance_right)
        left0 = self.read_left_encoder()
        right0 = self.read_right_encoder()
        stall = self._stall_watch("go_straight")
        while True:
            if motion.reached_target(left0, distance, self.read_left_encoder()):
                break
            if motion.reached_target(right0, distance, self.read_right_encoder()):
                break
            travel_and_distance = saturate(self.read_left_encoder() - left0 + distance)
            self.steer(balance, motion.closer_to(speed, travel_and_distance, 0))
            self._poll_pause(stall)
        self.set_motors(0, 0)


def step_count(n):
    """The ticks a "step" of ``n`` asks for: 1 to MAX_STEP_TICKS, other
    counts brought into that range."""
    return max(1, min(MAX_STEP_TICKS, operator.index(n)))


def request_bytes(request):
    """A request's bytes with its NUL terminator; ValueError for a request
    that holds a NUL byte or is longer than the server takes."""
    data = request.encode("utf-8")
    if b"\0" in data:
        raise ValueError("a request cannot hold a NUL byte")
    if len(data) + 1 > MAX_REQUEST_SIZE:
        raise ValueError(
            f"a request of {len(data)} bytes is longer than the server takes ({MAX_REQUEST_SIZE - 1})"
        )
    return data + b"\0"


class _StallWatch:
    """Raises Timeout once the encoder counts have not changed for ``limit``
    seconds of wall time: the wheels cannot reach their targets, as on a
    lockstep server whose ticks wait for a "step" that never comes."""

    def __init__(self, call, limit, lockstep):
        self.call = call
        self.limit = limit
        self.lockstep = lockstep
        self.counts = None
        self.since = time.monotonic()

    def check(self, counts):
        now = time.monotonic()
        if counts != self.counts:
            self.counts = counts
            self.since = now
        elif now - self.since >= self.limit:
            hint = (
                "the robot cannot move (eliminated, or its power too low)"
                if self.lockstep
                else "on a lockstep server (arenasrv --lockstep) use Robot(lockstep=True), "
                "arena.Server(lockstep=True) or ARENA_LOCKSTEP=1"
            )
            raise Timeout(f"{self.call}: the encoders did not change for {self.limit:g} s; {hint}")


def step_all(robots, n=1):
    """Sends "step" on every robot's connection before reading any reply, as
    a lockstep server needs when one thread drives several robots (each
    "step" waits until every stepping connection has asked); the tick numbers,
    one per robot."""
    robots = list(robots)
    n = step_count(n)
    for robot in robots:
        robot._send(f"step\n{n}")
    return [robot._tick_reply(robot._receive()) for robot in robots]
