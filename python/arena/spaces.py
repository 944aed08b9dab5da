"""Observation and action spaces of the environments: gymnasium's ``Box``
when gymnasium can be imported, else a small stand-in with the same
``shape``, ``dtype``, ``low``, ``high``, ``sample()`` and ``contains()``.

Without numpy the stand-in's ``dtype`` is the dtype's name as text
("float32", "int32"), ``low`` and ``high`` are nested tuples of the shape,
and ``sample()`` gives nested tuples."""

import math
import random

try:
    import numpy as _np
except ImportError:  # the stand-in works without numpy
    _np = None

try:
    from gymnasium import spaces as _gym_spaces
    from gymnasium.vector.utils import batch_space as _gym_batch_space
except ImportError:
    _gym_spaces = None
    _gym_batch_space = None


def _filled(shape, value):
    if not shape:
        return value
    return tuple(_filled(shape[1:], value) for _ in range(shape[0]))


def _integer(dtype_name):
    return dtype_name.startswith(("int", "uint"))


class Box:
    """A box of numbers of one dtype: every element within [low, high]
    (integers: both ends included; an infinite end is open)."""

    def __init__(self, low, high, shape, dtype, seed=None):
        self.shape = tuple(int(n) for n in shape)
        name = dtype.__name__ if isinstance(dtype, type) else str(dtype)
        if _np is not None:
            self.dtype = _np.dtype(dtype)
            name = self.dtype.name
            self.low = _np.full(self.shape, low, dtype=self.dtype)
            self.high = _np.full(self.shape, high, dtype=self.dtype)
        else:
            self.dtype = name
            self.low = _filled(self.shape, low)
            self.high = _filled(self.shape, high)
        self._name = name
        self._bounds = (low, high)
        self._rng = random.Random(seed)

    def seed(self, seed=None):
        self._rng = random.Random(seed)
        return [seed]

    def _draw(self):
        low, high = self._bounds
        if _integer(self._name):
            return self._rng.randint(int(low), int(high))
        if math.isinf(low) or math.isinf(high):
            value = self._rng.gauss(0.0, 1.0)
            return min(max(value, low), high)
        return self._rng.uniform(low, high)

    def sample(self):
        """An element drawn at random: uniform within finite bounds (both
        ends for integers), normal where a bound is infinite."""
        count = math.prod(self.shape)
        values = [self._draw() for _ in range(count)]
        if _np is not None:
            return _np.array(values, dtype=self.dtype).reshape(self.shape)

        def nest(shape, flat):
            if not shape:
                return flat.pop()
            return tuple(nest(shape[1:], flat) for _ in range(shape[0]))

        values.reverse()
        return nest(self.shape, values)

    def contains(self, x):
        """True when ``x`` has the shape, a dtype that casts safely to this
        one (integers for an integer box), and every element within bounds."""
        low, high = self._bounds
        if _np is not None:
            try:
                a = _np.asarray(x)
            except (TypeError, ValueError):
                return False
            if a.shape != self.shape or not _np.can_cast(a.dtype, self.dtype):
                return False
            return bool(_np.all(a >= low) and _np.all(a <= high))

        def inside(shape, value):
            if not shape:
                if isinstance(value, bool) or not isinstance(value, (int, float)):
                    return False
                if _integer(self._name) and not isinstance(value, int):
                    return False
                return low <= value <= high
            try:
                return len(value) == shape[0] and all(inside(shape[1:], v) for v in value)
            except TypeError:
                return False

        return inside(self.shape, x)

    __contains__ = contains

    def __repr__(self):
        return f"Box({self._bounds[0]}, {self._bounds[1]}, {self.shape}, {self._name})"

    def __eq__(self, other):
        return isinstance(other, Box) and (self.shape, self._name, self._bounds) == (
            other.shape,
            other._name,
            other._bounds,
        )


def box(low, high, shape, dtype_name):
    """gymnasium's Box when gymnasium is there, else the stand-in."""
    if _gym_spaces is not None:
        return _gym_spaces.Box(low, high, shape, _np.dtype(dtype_name))
    return Box(low, high, shape, dtype_name)


def batch(space, n):
    """The space of ``n`` elements of ``space`` stacked along a new first axis."""
    if _gym_batch_space is not None and not isinstance(space, Box):
        return _gym_batch_space(space, n)
    return Box(space._bounds[0], space._bounds[1], (n,) + space.shape, space._name)
