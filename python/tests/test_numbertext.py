"""The number texts of the robot connection, as tables of literal values."""

import math

import pytest

from arena.numbertext import (
    float_to_string,
    int_to_string,
    narrow_to_float,
    string_to_double,
    string_to_int,
    trunc_to_int,
)


@pytest.mark.parametrize(
    "value, text",
    [
        (0.5, "0.5"),
        (100.0, "100"),
        (1e6, "1e+006"),
        (1e-5, "1e-005"),
        (123.4567, "123.457"),
        (0.0001, "0.0001"),
        (999999.0, "999999"),
        (999999.5, "1e+006"),
        (1234567.0, "1.23457e+006"),
        (-0.333333343, "-0.333333"),
        (-3.25, "-3.25"),
        (0.0, "0"),
        (-0.0, "-0"),
        (15.0, "15"),
        (1.5707964, "1.5708"),
        (1e30, "1e+030"),
        (3e38, "3e+038"),
        (1e-40, "9.99995e-041"),
        (-2e-7, "-2e-007"),
        # Beyond the float range the float is infinite.
        (1e39, "inf"),
        (-1e39, "-inf"),
        (math.nan, "nan"),
    ],
)
def test_float_to_string_writes_six_significant_digits_with_three_digit_exponent(value, text):
    assert float_to_string(value) == text


@pytest.mark.parametrize("value, text", [(0, "0"), (-50, "-50"), (127, "127"), (2147483647, "2147483647"), (-2147483648, "-2147483648")])
def test_int_to_string(value, text):
    assert int_to_string(value) == text


@pytest.mark.parametrize("value, error", [(2**31, ValueError), (-(2**31) - 1, ValueError), (1.5, TypeError), ("7", TypeError)])
def test_int_to_string_refuses_what_no_int_holds(value, error):
    with pytest.raises(error):
        int_to_string(value)


@pytest.mark.parametrize(
    "text, value",
    [
        ("200", 200),
        ("12.7", 12),
        ("", 0),
        ("abc", 0),
        ("  -50", -50),
        ("+7x", 7),
        ("5abc", 5),
        ("\n\t 3", 3),
        ("\v\f\r8", 8),
        ("- 3", 0),
        ("+-3", 0),
        ("1e3", 1),
        ("2147483647", 2147483647),
        ("2147483648", 2147483647),
        ("-2147483648", -2147483648),
        ("-99999999999999999999999", -2147483648),
        ("99999999999999999999999", 2147483647),
        ("0x10", 0),
        ("007", 7),
        ("12\x0034", 12),
        ("\xa08", 0),  # not white space in the C locale
        ("\u0663", 0),  # a digit, but not a decimal digit of ASCII
    ],
)
def test_string_to_int_follows_atoi_and_saturates(text, value):
    assert string_to_int(text) == value


@pytest.mark.parametrize(
    "text, value",
    [
        ("1.5", 1.5),
        (" -2e3x", -2000.0),
        ("abc", 0.0),
        ("", 0.0),
        (".25", 0.25),
        ("5.", 5.0),
        (".", 0.0),
        ("1e+006", 1e6),
        ("12,5", 12.0),
        ("5abc", 5.0),
        ("1e", 1.0),
        ("1e+", 1.0),
        ("2E2", 200.0),
        ("0x10", 0.0),
        ("0X1p3", 0.0),
        ("inf", 0.0),
        ("-inf", 0.0),
        ("infinity", 0.0),
        ("nan", 0.0),
        ("NAN(1)", 0.0),
        ("1_000", 1.0),
        ("1e999", math.inf),
        ("-1e999", -math.inf),
        ("1e-400", 0.0),
        ("  \n 7.5", 7.5),
        ("3\x004", 3.0),
    ],
)
def test_string_to_double_reads_decimal_and_exponent_notation_only(text, value):
    assert string_to_double(text) == value


def test_string_to_double_keeps_the_sign_of_zero():
    assert math.copysign(1.0, string_to_double("-0")) == -1.0
    assert math.copysign(1.0, string_to_double("-")) == 1.0


@pytest.mark.parametrize(
    "value, result",
    [
        (0.1, 0.10000000149011612),
        (1.5708, 1.5707999467849731),
        (1e300, math.inf),
        (-1e300, -math.inf),
        # Just above the largest float still rounds down to it.
        (3.4028235e38 * (1 + 1e-9), 3.4028234663852886e38),
    ],
)
def test_narrow_to_float_rounds_and_saturates_to_infinity(value, result):
    assert narrow_to_float(value) == result


def test_narrow_to_float_keeps_nan():
    assert math.isnan(narrow_to_float(math.nan))


@pytest.mark.parametrize(
    "value, result",
    [(1234.9, 1234), (-0.5, 0), (-10.9, -10), (62.5, 62), (1e30, 2147483647), (-1e30, -2147483648), (math.nan, 0), (math.inf, 2147483647)],
)
def test_trunc_to_int_truncates_toward_zero_and_saturates(value, result):
    assert trunc_to_int(value) == result
