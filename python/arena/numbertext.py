"""Number texts of the robot connection, with the same rules as the C++ side.

``int_to_string`` and ``float_to_string`` write request arguments;
``string_to_int`` and ``string_to_double`` read replies and stream fields.
"""

import math
import operator
import re
import struct

INT_MIN = -(2**31)
INT_MAX = 2**31 - 1

# From the midpoint above the largest float on, rounding gives infinity.
_FLOAT_OVERFLOW = float.fromhex("0x1.ffffffp127")

# The white space of the C locale, which atoi and strtod skip.
_SPACE = " \t\n\v\f\r"

_INT_PREFIX = re.compile(r"[+-]?[0-9]+", re.ASCII)
# Decimal or exponent notation only: no hexadecimal, no inf, no nan. The
# exponent counts only when digits follow it ("1e" reads as 1).
_DOUBLE_PREFIX = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", re.ASCII)


def _c_text(text):
    # A C string ends at its first NUL.
    end = text.find("\0")
    return text if end < 0 else text[:end]


def int_to_string(value):
    """Decimal digits with a leading "-" for negative values (``intToString``).

    ``value`` must be an integer in the 32-bit range; anything else raises
    TypeError or ValueError rather than sending a text the C++ side never would.
    """
    value = check_int(value)
    return str(value)


def check_int(value, what="value"):
    """``value`` as a Python int, which must fit a 32-bit signed integer."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not INT_MIN <= number <= INT_MAX:
        raise ValueError(f"{what} {number} is outside the 32-bit range")
    return number


def narrow_to_float(value):
    """A number rounded to the nearest 32-bit float, returned as a Python float.

    Beyond the float range it becomes the infinity of its sign (``narrowToFloat``).
    """
    value = float(value)
    if value >= _FLOAT_OVERFLOW:
        return math.inf
    if value <= -_FLOAT_OVERFLOW:
        return -math.inf
    return struct.unpack("<f", struct.pack("<f", value))[0]


def float_to_string(value):
    """Six significant digits as "%g" writes them, exponent with at least three
    digits (``floatToString``): 0.5, 100, 1e+006, 1e-005, 123.457.

    The value is first rounded to a 32-bit float, as the C++ calls take floats.
    """
    value = narrow_to_float(value)
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    text = "%.6g" % value
    e = text.find("e")
    if e >= 0:
        digits = len(text) - (e + 2)
        if digits < 3:
            text = text[: e + 2] + "0" * (3 - digits) + text[e + 2 :]
    return text


def string_to_int(text):
    """atoi's rules, saturating at the 32-bit range (``stringToInt``).

    Leading white space, an optional sign, decimal digits up to the first other
    character; text without digits gives 0 ("12.7" gives 12, "5abc" 5, "abc" 0).
    """
    if text.isascii() and (text.isdigit() or (text[:1] == "-" and text[1:].isdigit())):
        # The common reply, a plain decimal number.
        return max(INT_MIN, min(INT_MAX, int(text)))
    match = _INT_PREFIX.match(_c_text(text).lstrip(_SPACE))
    if match is None:
        return 0
    return max(INT_MIN, min(INT_MAX, int(match.group())))


def string_to_double(text):
    """strtod's rules for decimal and exponent notation (``stringToDouble``).

    Leading white space, an optional sign, then the longest decimal or exponent
    number; text without one gives 0. Hexadecimal, "inf" and "nan" read as the
    number they start with ("0x10" is 0, "inf" 0); a decimal value beyond the
    double range gives the infinity of its sign.
    """
    match = _DOUBLE_PREFIX.match(_c_text(text).lstrip(_SPACE))
    if match is None:
        return 0.0
    return float(match.group())


def trunc_to_int(value):
    """Truncation toward zero saturating at the 32-bit range; NaN gives 0."""
    if math.isnan(value):
        return 0
    if value >= 2147483648.0:
        return INT_MAX
    if value <= -2147483649.0:
        return INT_MIN
    return int(value)
