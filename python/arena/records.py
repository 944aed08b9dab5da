"""Robot records: the 25 fields of the viewer stream and of "getState", and
the 25 numbers of a position-file record."""

import re
from array import array
from collections import namedtuple
from itertools import chain, repeat

from .errors import ProtocolError
from .native import native_function
from .numbertext import narrow_to_float, string_to_double, string_to_int, trunc_to_int

FIELD_COUNT = 25

# The stream record ("getState", the viewer stream) and the position-file
# record (the recording): their fields in written order and how each is
# written, a whole number or a 32-bit float. The same tables as
# common/recordfields.h; tests/common/test_record_tables.py compares them.
STREAM_FIELDS = (
    ("id", "whole"), ("red", "whole"), ("green", "whole"), ("blue", "whole"),
    ("x", "real"), ("y", "real"), ("heading", "real"),
    ("left_speed", "real"), ("right_speed", "real"),
    ("left_power", "whole"), ("right_power", "whole"),
    ("left_encoder", "whole"), ("right_encoder", "whole"),
    ("left_servo", "whole"), ("right_servo", "whole"),
    *((f"sensor{i}", "whole") for i in range(1, 9)),
    ("led", "whole"), ("start_button", "whole"),
)  # fmt: skip
POSITION_FIELDS = (
    ("frame", "whole"), ("id", "whole"), ("x", "real"), ("y", "real"), ("heading", "real"),
    ("red_shade", "whole"), ("green_shade", "whole"),
    ("left_speed", "real"), ("right_speed", "real"),
    ("left_power", "whole"), ("right_power", "whole"),
    ("left_encoder", "real"), ("right_encoder", "real"),
    ("led", "whole"), ("tick", "whole"), ("left_servo", "whole"), ("right_servo", "whole"),
    *((f"sensor{i}", "whole") for i in range(1, 9)),
)  # fmt: skip

_SENSORS = tuple(f"sensor{i}" for i in range(1, 9))


def _tuple_fields(fields):
    """The names of a record's tuple: the table's, the eight sensors as one."""
    names = [name for name, _ in fields]
    at = names.index(_SENSORS[0])
    return names[:at] + ["sensors"] + names[at + len(_SENSORS) :]


def named_values(fields, values):
    """A table's values by name, the eight sensors gathered into one tuple."""
    named = dict(zip((name for name, _ in fields), values))
    named["sensors"] = tuple(named.pop(name) for name in _SENSORS)
    return named


_ROBOT_FIELDS = _tuple_fields(STREAM_FIELDS)

class RobotRecord(namedtuple("RobotRecord", _ROBOT_FIELDS)):
    """One robot as the viewer stream and "getState" write it.

    id, colour (red, green, blue), place (x, y in length units, the wheel track
    being 1) and heading (radians, never wrapped), wheel speeds (units per
    second, 15 at full power), motor powers (127 full scale), encoder counts
    (1000 per unit of wheel travel), servos, the eight sensor values as a
    tuple, and led and start_button as bools. Reals are 32-bit floats.
    """

    __slots__ = ()


_RECORDING_FIELDS = _tuple_fields(POSITION_FIELDS)

class RecordingRecord(namedtuple("RecordingRecord", _RECORDING_FIELDS)):
    """One record of a position file, as the server's ``--record`` writes it.

    frame (1, 2, 3, ... without gaps), id, x, y, heading, red_shade and
    green_shade (192 minus the colour component; blue is not kept), wheel
    speeds, motor powers, encoders, led (0 or 1), tick (the server's tick
    number), servos and the eight sensors as a tuple. ``red`` and ``green``
    give the colour components back by the playback's rule.
    """

    __slots__ = ()

    @property
    def red(self):
        return trunc_to_int(192.0 - self.red_shade)

    @property
    def green(self):
        return trunc_to_int(192.0 - self.green_shade)


def _real(text):
    return narrow_to_float(string_to_double(text))


# The record as the server writes it: integers of at most nine digits (so
# no saturation can apply) and reals in plain decimal or "%g" exponent
# notation. Such fields read the same with int() and float() as with the
# designed rules, so a record in this form skips the per-field rules.
_INT = r"-?[0-9]{1,9};"
_REAL = r"-?[0-9]+(?:\.[0-9]+)?(?:e[+-][0-9]{1,3})?;"
_PLAIN_RECORD = re.compile(_INT * 4 + _REAL * 5 + _INT * 16 + r"\$?", re.ASCII)


def parse_robot_record(text):
    """A RobotRecord from one record's text: 25 fields, each followed by ";",
    with or without the closing "$". Raises ProtocolError for any other form."""
    if _PLAIN_RECORD.fullmatch(text) is not None:
        f = text.split(";")
        # The five reals rounded to 32-bit floats at once, as narrow_to_float
        # rounds each.
        x, y, heading, left_speed, right_speed = array("f", map(float, f[4:9])).tolist()
        i = list(map(int, f[9:25]))
        return _new_record(
            (int(f[0]), int(f[1]), int(f[2]), int(f[3]), x, y, heading, left_speed, right_speed)
            + tuple(i[:6])
            + (tuple(i[6:14]), i[14] != 0, i[15] != 0)
        )
    return _parse_by_rules(text)


_new_record = RobotRecord._make


def parse_state_reply(text):
    """A "getState" reply: None for "-1" (no such robot), else its record."""
    return None if text == "-1" else parse_robot_record(text)


def _parse_by_rules(text):
    # Every field by the designed number rules: the definition the fast path
    # above must agree with.
    if text.endswith("$"):
        text = text[:-1]
    fields = text.split(";")
    if len(fields) != FIELD_COUNT + 1 or fields[-1] != "":
        raise ProtocolError(f"not a robot record of {FIELD_COUNT} fields: {text[:200]!r}")
    read = {"whole": string_to_int, "real": _real}
    values = (read[kind](field) for (_, kind), field in zip(STREAM_FIELDS, fields))
    named = named_values(STREAM_FIELDS, values)
    named["led"] = named["led"] != 0
    named["start_button"] = named["start_button"] != 0
    return RobotRecord(**named)


def parse_robot_records(texts):
    """parse_robot_record of every text, as a list; many records at once cost
    far less than one at a time."""
    return _read_all(texts, parse_robot_record, False)


def parse_state_replies(texts):
    """parse_state_reply of every text, as a list."""
    return _read_all(texts, parse_state_reply, True)


def _read_all(texts, read_one, missing):
    # By the compiled reader where there is one (the same rules in C++);
    # else at once where the list is long enough and of the server's shape;
    # else, and for any list the first two decline, text by text with
    # `read_one`, which raises the error a malformed record deserves.
    texts = texts if type(texts) is list else list(texts)
    native = native_function("read_records")
    records = native(texts, RobotRecord, missing) if native is not None else None
    if records is None and len(texts) >= AT_ONCE_FROM:
        records = _records_at_once(texts)
    return records if records is not None else list(map(read_one, texts))


# From this many records on, reading them at once costs less than one by
# one (below it, its fixed cost is more than it saves).
AT_ONCE_FROM = 6


# The shape of records read at once, byte by byte: digits become "9",
# signs, points, exponents and separators ";", anything else "x". Only
# digits, "+", "-", ".", "e", ";" and "$" may appear, and no run of ten
# digits (beyond nine digits the rules saturate at 32 bits). int() and
# float() then read every field they accept as the number rules do (a sign
# and digits, a decimal or exponent number) and reject every other, which
# sends the whole list to the record-by-record path.
_SHAPE = bytes(
    ord("9") if chr(b).isdigit() and b < 128 else ord(";") if chr(b) in "+-.e;$" else ord("x") for b in range(256)
)
_TEN_DIGITS = b"9" * 10
_INT_COLUMNS = tuple(k for k, (_, kind) in enumerate(STREAM_FIELDS) if kind == "whole")
_REAL_COLUMNS = tuple(k for k, (_, kind) in enumerate(STREAM_FIELDS) if kind == "real")


def _records_at_once(texts):
    # The records of texts that each hold 25 fields ended by ";", the last
    # optionally followed by "$" (the server's form); None for any other
    # list. The fields are read column by column: one call for all integers
    # and one for all reals.
    n = len(texts)
    if n == 0:
        return []
    if not all(map(str.endswith, texts, repeat((";", ";$"), n))):
        return None
    body = "".join(texts)
    if not body.isascii():
        return None
    shape = body.encode("ascii").translate(_SHAPE)
    if (
        b"x" in shape
        or _TEN_DIGITS in shape
        or body.count("$") != sum(map(str.endswith, texts, repeat("$", n)))
        or not all(count == FIELD_COUNT for count in map(str.count, texts, repeat(";", n)))
    ):
        return None
    # Each text ends its last field with ";", so the fields of one text
    # follow those of the one before.
    fields = body.replace("$", "").split(";")
    end = FIELD_COUNT * n
    try:
        whole = list(map(int, chain.from_iterable(fields[k:end:FIELD_COUNT] for k in _INT_COLUMNS)))
        reals = array("f", map(float, chain.from_iterable(fields[k:end:FIELD_COUNT] for k in _REAL_COLUMNS)))
    except ValueError:
        return None
    reals = reals.tolist()
    x, y, heading, left_speed, right_speed = (reals[k : k + n] for k in range(0, len(reals), n))
    (ids, red, green, blue, left_power, right_power, left_encoder, right_encoder, left_servo, right_servo,
     *sensors, led, start_button) = (whole[k : k + n] for k in range(0, len(whole), n))  # fmt: skip
    return list(
        map(
            _new_record,
            zip(
                ids, red, green, blue, x, y, heading, left_speed, right_speed,
                left_power, right_power, left_encoder, right_encoder, left_servo, right_servo,
                zip(*sensors), map(bool, led), map(bool, start_button),
            ),  # fmt: skip
        )
    )
