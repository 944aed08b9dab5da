"""The fast paths of record parsing and of the observation against their
definitions: the number rules of arena.numbertext field by field, and
arena.env.bearing with math.hypot pair by pair."""

import math
from array import array

import pytest

import arena
from arena.numbertext import narrow_to_float, string_to_double, string_to_int
from arena.records import RobotRecord, parse_robot_record

# Integer fields, the server's own forms and others.
INT_TEXTS = [
    "0", "-0", "7", "007", "-50", "127", "999999999", "-999999999", "1000000000",
    "2147483647", "2147483648", "-2147483649", "99999999999999999999", "+5", " 5", "5 ",
    "\t-3", "1_000", "\u0663", "12.7", "1e3", "", "abc", "0x10", "- 3",
]  # fmt: skip
# Real fields: "%g" forms, the float range's edges, and what strtod reads otherwise.
REAL_TEXTS = [
    "0", "-0", "0.5", "-3.25", "1.5708", "15", "1e+006", "1e-005", "-2e-007", "1.23457e+006",
    "3.40282e+038", "3.40282e+038", "3.5e+038", "1e+039", "-1e+039", "1e999", "-1e999", "1e-400",
    "9.99995e-041", "1.4013e-045", "1e-046", "0.1", "16777217", "1.00000006", "1.0000000596046448",
    "123456789012345678901234567890", "inf", "-inf", "nan", "-nan", ".5", "5.", "1E5", "1.5e",
    " 1.5", "1_0", "", "x",
]  # fmt: skip

BASE = ["3", "255", "0", "0", "12.5", "-3.25", "1.5708", "15", "15", "127", "127", "15000", "-10", "4",
        "-4", "0", "1", "2", "3", "4", "5", "6", "7", "1", "0"]  # fmt: skip
INT_FIELDS = [0, 1, 2, 3] + list(range(9, 25))
REAL_FIELDS = [4, 5, 6, 7, 8]


def by_the_rules(fields):
    ints = [string_to_int(f) for f in fields]
    reals = [narrow_to_float(string_to_double(f)) for f in fields]
    return RobotRecord(
        *ints[0:4], *reals[4:9], *ints[9:15], tuple(ints[15:23]), ints[23] != 0, ints[24] != 0
    )


CASES = [(i, t) for i in (0, 12, 23) for t in INT_TEXTS] + [(i, t) for i in REAL_FIELDS for t in REAL_TEXTS]


@pytest.mark.parametrize("field, text", CASES)
@pytest.mark.parametrize("closing", ["$", ""])
def test_a_record_reads_as_the_number_rules_read_each_field(field, text, closing):
    fields = list(BASE)
    fields[field] = text
    record = parse_robot_record(";".join(fields) + ";" + closing)
    # repr tells -0.0 from 0.0.
    assert repr(record) == repr(by_the_rules(fields))


def test_the_servers_record_reads_as_these_values():
    record = parse_robot_record("3;255;0;0;12.5;-3.25;1.5708;15;15;127;127;15000;-10;4;-4;0;1;2;3;4;5;6;7;1;0;$")
    assert record == (3, 255, 0, 0, 12.5, -3.25, 1.5707999467849731, 15.0, 15.0, 127, 127, 15000, -10, 4, -4,
                      (0, 1, 2, 3, 4, 5, 6, 7), True, False)  # fmt: skip
    assert type(record) is RobotRecord and record.sensors == (0, 1, 2, 3, 4, 5, 6, 7)


@pytest.mark.parametrize(
    "text",
    ["", "$", "1;2;3;$", ";".join(BASE) + "$", ";".join(BASE) + ";1;$", ";".join(BASE) + ";$$", ";".join(BASE)],
)
def test_other_forms_are_no_record(text):
    with pytest.raises(arena.ProtocolError):
        parse_robot_record(text)


def state(x, y, heading):
    return RobotRecord(0, 0, 0, 0, x, y, heading, 0.0, 0.0, 0, 0, 0, 0, 0, 0, (0,) * 8, False, False)


def plain_rows(states, alive):
    # The definition: every ordered pair on its own.
    rows = []
    for i, s in enumerate(states):
        row = [s.x, s.y, s.heading, s.left_speed, s.right_speed, s.left_encoder, s.right_encoder, float(alive[i])]
        for j, o in enumerate(states):
            if j != i:
                row += [math.hypot(o.x - s.x, o.y - s.y), arena.env.bearing((s.x, s.y, s.heading), (o.x, o.y))]
        rows.append(tuple(array("f", row).tolist()))
    return rows


@pytest.mark.parametrize(
    "places",
    [
        [(0.0, 0.0, 0.0)],
        [(0.0, 0.0, 0.0), (0.0, 3.0, 1.5)],
        # Two at the same place, and -0.0 beside 0.0.
        [(1.0, 1.0, 0.5), (1.0, 1.0, -2.0), (-0.0, 0.0, 3.14159), (0.0, -0.0, -3.14159)],
        [(1000000.0, 1000000.0, 0.0), (-5.5, 2.25, 100.0), (3.4e38, -3.4e38, -1e6), (1e-45, 0.0, 0.0)],
        [(math.cos(k) * k, math.sin(k) * k, k * 0.7 - 20) for k in range(30)],
    ],
)
def test_the_observation_rows_follow_the_rule_for_every_pair(places):
    env = arena.ArenaEnv(len(places), server=("127.0.0.1", 9))
    env.states = [state(*p) for p in places]
    env.alive = [k % 2 == 0 for k in range(len(places))]
    assert repr(env._rows()) == repr(plain_rows(env.states, env.alive))
