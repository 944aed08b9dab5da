"""The integer functions of the encoder-regulated motion, with the C++
library's rules: 32-bit counts, sums and differences formed exactly and
saturated back to the 32-bit range, divisions truncating toward zero."""

from .numbertext import INT_MAX, INT_MIN

# Largest motor power the regulation and steering routines send.
POWER_LIMIT = 80
# A wheel is at its target within this many encoder counts, inclusive.
TARGET_TOLERANCE = 25
# steer limits its speed to -SPEED_LIMIT..SPEED_LIMIT.
SPEED_LIMIT = 126
# Modes of turn: in place, left wheel only, right wheel only.
TURN_IN_PLACE = 0
TURN_LEFT_WHEEL = 127
TURN_RIGHT_WHEEL = -127


def saturate(value):
    """``value`` brought into the 32-bit range."""
    return INT_MAX if value > INT_MAX else INT_MIN if value < INT_MIN else value


def trunc_div(a, b):
    """Integer division truncating toward zero, as C++ divides."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def abs_value(a):
    """|a|; the most negative 32-bit value gives the largest one (``absValue``)."""
    return saturate(abs(a))


def closer_to(a, b, ref):
    """Whichever of a and b lies nearer to ref; a on a tie (``closerTo``)."""
    return b if abs(b - ref) < abs(a - ref) else a


def is_within(value, target, tolerance):
    """True when target lies within tolerance of value, inclusive (``isWithin``)."""
    return value - tolerance <= target <= value + tolerance


def clamp_to_range(value, maximum):
    """maximum above maximum, 0 below 0, otherwise value (``clampToRange``)."""
    if value > maximum:
        return maximum
    if value < 0:
        return 0
    return value


def limit_value(value, high, low):
    """high above high, low below low, otherwise value (``limitValue``)."""
    if value > high:
        return high
    if value < low:
        return low
    return value


def power_toward(target, reading):
    """The proportional step's power: one unit per count of error, limited."""
    return limit_value(saturate(target - reading), POWER_LIMIT, -POWER_LIMIT)


def reached_target(start, distance, reading):
    """A wheel has reached start + distance when it is within the tolerance of
    it, or has run past it in the direction of the distance: at speed a wheel
    can cover more than the tolerance window in one tick."""
    away = reading - (start + distance)
    if -TARGET_TOLERANCE <= away <= TARGET_TOLERANCE:
        return True
    return (distance > 0 and away > 0) or (distance < 0 and away < 0)
