"""Robot records: the 25 fields of the viewer stream and of "getState", and
the 25 numbers of a position-file record."""

import re
from array import array
from collections import namedtuple

from .errors import ProtocolError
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
