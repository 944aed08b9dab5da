"""The rows of ``ArenaEnv``'s observation: per robot its own fields, then
the distance and bearing of every other robot, rounded to 32-bit floats.

``python_values`` (and ``python_rows``, the same by rows) computes them
pair by pair with ``math``; ``NumpyRows`` gives the same values, bit for
bit, with numpy arrays. Its distances and
arctan2 need not agree with ``math.hypot`` and ``math.atan2`` in the last
bit of a double, which can change a value's rounding to 32 bits; so it
checks every value against a bound on those differences and computes, with
``math``, each pair with a value too close to a rounding boundary of 32-bit
floats (about one pair in millions)."""

import functools
import math
from array import array
from itertools import chain, repeat
from operator import itemgetter, sub

_HALF_PI = math.pi / 2

# A record's x, y, heading, wheel speeds and encoders, in observation order.
_OWN = itemgetter(4, 5, 6, 7, 8, 11, 12)


def _wrap(angle):
    # Whole turns added or subtracted: -pi to pi.
    return math.remainder(angle, math.tau)


def bearing(own, other):
    """Bearing of place ``other`` (x, y) seen from ``own`` (x, y, heading), in
    radians, -pi to pi, 0 straight ahead, positive towards growing heading,
    by the server's "angleFromRobot" rule (in radians instead of degrees)."""
    dx = other[0] - own[0]
    dy = other[1] - own[1]
    direction = -math.pi / 2 if dx == 0 and dy == 0 else math.atan2(dy, dx)
    return _wrap(direction - own[2])


def python_values(states, alive):
    """The rows one after another, as an array of 32-bit floats: the rule of
    bearing() and math.hypot for every pair, all pairs at a time."""
    n = len(states)
    own = list(map(_OWN, states))
    flags = [1.0 if a else 0.0 for a in alive]
    if n < 2:
        return array("f", [*chain.from_iterable(own), *flags])
    of_own, of_other = _pair_getters(n)
    xs = [s.x for s in states]
    ys = [s.y for s in states]
    dxs = list(map(sub, of_other(xs), of_own(xs)))
    dys = list(map(sub, of_other(ys), of_own(ys)))
    distances = list(map(math.hypot, dxs, dys))
    directions = list(map(math.atan2, dys, dxs))
    # A distance of 0 means dx and dy are both 0, where the rule gives its
    # own direction.
    if 0.0 in distances:
        for k, distance in enumerate(distances):
            if distance == 0.0:
                directions[k] = -_HALF_PI
    headings = of_own([s.heading for s in states])
    pairs = [0.0] * (2 * len(distances))
    pairs[0::2] = distances
    pairs[1::2] = map(math.remainder, map(sub, directions, headings), repeat(math.tau, len(directions)))
    width = 2 * (n - 1)
    values = []
    for i in range(n):
        values += own[i]
        values.append(flags[i])
        values += pairs[i * width : (i + 1) * width]
    return array("f", values)


def python_rows(states, alive):
    """The rows as a list of tuples of floats (python_values row by row)."""
    values = python_values(states, alive).tolist()
    width = 8 + 2 * (len(states) - 1)
    return [tuple(values[k : k + width]) for k in range(0, len(values), width)]


@functools.lru_cache(maxsize=16)
def _pair_getters(n):
    # Every ordered pair (i, j) of n robots with j != i, row by row: getters
    # of item i and of item j of a list, pair by pair.
    pairs = [(i, j) for i in range(n) for j in range(n) if j != i]
    return itemgetter(*(i for i, _ in pairs)), itemgetter(*(j for _, j in pairs))


# Bounds on how far numpy's values may lie from those of math: the
# distance's relative to it, arctan2's absolute (a direction is at most pi,
# whose last bit is 2**-51). Both generous: each is within a few units of
# the last bit.
_DISTANCE_SLACK = 2.0**-40
_DIRECTION_SLACK = 2.0**-44
# Per unit of a direction less the heading: what its rounding and the whole
# turns taken away from it add (a few units of its last bit, 2**-52 of it).
_TURN_SLACK = 2.0**-48


@functools.cache
def numpy_module():
    """numpy, imported at the first call; None where it cannot be imported."""
    try:
        import numpy
    except ImportError:
        return None
    return numpy


class NumpyRows:
    """The rows of python_rows for ``n`` robots as a numpy float32 array of
    shape (n, 8 + 2 * (n - 1)); only where numpy_module() is not None.

    Keeps its working arrays from call to call: arrays allocated anew each
    time cost more in page faults than the arithmetic on them."""

    def __init__(self, n):
        np = self._np = numpy_module()
        self.n = n
        self._out = np.empty((n, 8 + 2 * (n - 1)))
        # Row i, column j: robot j seen from robot i. The diagonal is
        # computed too and left out at the end.
        square = (n, n)
        self._dx, self._dy, self._distance, self._turned, self._wrapped = (np.empty(square) for _ in range(5))
        self._slack, self._low, self._high = (np.empty(square) for _ in range(3))
        self._low32, self._high32 = (np.empty(square, np.float32) for _ in range(2))
        self._same, self._sure, self._check, self._test = (np.empty(square, bool) for _ in range(4))

    def __call__(self, states, alive):
        np = self._np
        n = self.n
        own = np.frombuffer(array("d", chain.from_iterable(map(_OWN, states))), dtype=np.float64).reshape(n, 7)
        out = self._out
        out[:, :7] = own
        out[:, 7] = alive
        if n > 1:
            with np.errstate(all="ignore"):
                self._pairs(own[:, 0], own[:, 1], own[:, 2])
            distance, wrapped = self._distance, self._wrapped
            for p in np.flatnonzero(~self._sure).tolist():
                i, j = divmod(p, n)
                if i != j:
                    s, o = states[i], states[j]
                    distance[i, j] = math.hypot(o.x - s.x, o.y - s.y)
                    wrapped[i, j] = bearing((s.x, s.y, s.heading), (o.x, o.y))
            out[:, 8::2] = _off_diagonal(distance)
            out[:, 9::2] = _off_diagonal(wrapped)
        with np.errstate(over="ignore"):
            return out.astype(np.float32)

    def _pairs(self, xs, ys, headings):
        # Distance and bearing of every pair, and in _sure whether both are
        # sure to round to the 32-bit floats of python_rows.
        np = self._np
        dx, dy, distance, turned, wrapped = self._dx, self._dy, self._distance, self._turned, self._wrapped
        same, sure, check, slack = self._same, self._sure, self._check, self._slack
        np.subtract(xs, xs[:, None], out=dx)
        np.subtract(ys, ys[:, None], out=dy)
        np.equal(dx, 0, out=same)
        np.equal(dy, 0, out=check)
        same &= check
        # The square root of dx² + dy² lies within a few units of the last
        # bit of hypot, and costs far less; where the squares leave the
        # range of doubles, it comes out not finite, or 0 where dx and dy
        # are not both 0, and so not sure.
        np.multiply(dx, dx, out=distance)
        np.multiply(dy, dy, out=slack)
        distance += slack
        np.sqrt(distance, out=distance)
        np.multiply(distance, _DISTANCE_SLACK, out=slack)
        self._rounds_surely(distance, sure)
        sure |= same
        np.arctan2(dy, dx, out=turned)
        np.putmask(turned, same, -_HALF_PI)
        turned -= headings[:, None]
        # math.remainder is exact; this differs from it by the rounding of
        # the whole turns and of the difference.
        np.divide(turned, math.tau, out=wrapped)
        np.rint(wrapped, out=wrapped)
        wrapped *= math.tau
        np.subtract(turned, wrapped, out=wrapped)
        np.abs(turned, out=slack)
        slack *= _TURN_SLACK
        slack += _DIRECTION_SLACK
        self._rounds_surely(wrapped, check)
        sure &= check
        # Near a half turn the whole turns taken away may differ by one.
        np.abs(wrapped, out=slack)
        np.less(slack, math.pi - 2.0**-20, out=check)
        sure &= check

    def _rounds_surely(self, values, sure):
        # Into `sure`: True where every value within _slack of `values`
        # rounds to the same 32-bit float as `values`, of the same sign.
        # Rounding is monotonic, so the two ends of the range tell.
        np = self._np
        low, high, slack, test = self._low, self._high, self._slack, self._test
        np.subtract(values, slack, out=low)
        np.add(values, slack, out=high)
        np.copyto(self._low32, low, casting="same_kind")
        np.copyto(self._high32, high, casting="same_kind")
        np.equal(self._low32, self._high32, out=sure)
        np.abs(values, out=low)
        np.greater(low, slack, out=test)
        sure &= test
        np.isfinite(values, out=test)
        sure &= test


def _off_diagonal(square):
    # A square array's elements without its diagonal, row by row: (n, n - 1).
    n = len(square)
    return square.reshape(-1)[1:].reshape(n - 1, n + 1)[:, :n].reshape(n, n - 1)
