"""The fast paths of record parsing and of the observation against their
definitions: the number rules of arena.numbertext field by field, and
arena.env.bearing with math.hypot pair by pair, in pure Python, with numpy
and in the compiled module."""

import math
import os
import random
from array import array

import pytest

import arena
from arena import observation
from arena.numbertext import narrow_to_float, string_to_double, string_to_int
from arena import records
from arena.native import native_function
from arena.records import RobotRecord, parse_robot_record, parse_robot_records, parse_state_replies


def compiled(name):
    # The compiled module's function; scripts/test.sh builds the module and
    # sets ARENA_REQUIRE_SIM, and there a missing one fails instead of
    # skipping.
    function = native_function(name)
    if function is None:
        if os.environ.get("ARENA_REQUIRE_SIM"):
            pytest.fail(f"the compiled module has no {name}")
        pytest.skip(f"the compiled module has no {name}")
    return function


@pytest.fixture(params=["compiled", "python"])
def reader(request, monkeypatch):
    # Lists of records read by the compiled reader, or by the Python one
    # (at once where they are long enough) as where the module is missing.
    if request.param == "compiled":
        compiled("read_records")
    else:
        monkeypatch.setattr(records, "native_function", lambda name: None)
    return request.param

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


SERVER_RECORD = ";".join(BASE) + ";$"


def padded(texts):
    # Enough records that they are read at once.
    return texts + [SERVER_RECORD] * records.AT_ONCE_FROM


@pytest.mark.parametrize("field, text", CASES)
def test_records_read_at_once_read_as_each_alone(field, text, reader):
    # The case among the server's records, with and without "$": read
    # together or (where the case leaves the fast path) one by one, each
    # reads as the number rules read it.
    fields = list(BASE)
    fields[field] = text
    texts = padded([SERVER_RECORD, ";".join(fields) + ";", ";".join(fields) + ";$", ";".join(BASE) + ";"])
    assert repr(parse_robot_records(texts)) == repr([by_the_rules(f.rstrip("$").split(";")[:-1]) for f in texts])


def test_the_servers_records_take_the_fast_path():
    texts = [SERVER_RECORD, ";".join(BASE) + ";", "-7;0;0;0;-0;1e-005;-2e+007;0;0;-127;0;-999999999;0;0;0;0;0;0;0;0;0;0;0;0;0;"]
    assert records._records_at_once(texts) == [parse_robot_record(t) for t in texts]
    assert records._records_at_once([]) == [] and parse_robot_records([]) == []


# Neighbours that, read at once, would lend one record's fields to the
# other, or read a "$" inside a field: each list must read as its texts one
# by one, or fail as the first of them that fails.
SHIFTED = ";".join(BASE[:24]) + ";"
LONGER = ";".join(BASE) + ";9;"
MIXED_LISTS = [
    [SHIFTED, LONGER],
    [LONGER, SHIFTED],
    [";".join(BASE) + "5;", SERVER_RECORD],
    [";".join(BASE) + ";5", SERVER_RECORD],
    [";".join(BASE[:3]) + ";1$2;" + ";".join(BASE[4:]) + ";", SERVER_RECORD],
    [";".join(BASE) + "$;", SERVER_RECORD],
    [SERVER_RECORD + "$", SERVER_RECORD],
    ["$" + SERVER_RECORD, SERVER_RECORD],
    [SERVER_RECORD, ";" + ";".join(BASE[1:]) + ";"],
    [SERVER_RECORD.replace("12.5", "12 .5"), SERVER_RECORD],
    [SERVER_RECORD.replace("15000", "1500000000"), SERVER_RECORD],
    [SERVER_RECORD.replace("15000", "0001500000000"), SERVER_RECORD],
    [SERVER_RECORD.replace("15000", "15000\u0663"), SERVER_RECORD],
]


@pytest.mark.parametrize("texts", MIXED_LISTS)
def test_records_at_once_never_mix_two_records(texts, reader):
    texts = padded(texts)
    try:
        expected = [parse_robot_record(t) for t in texts]
    except arena.ProtocolError:
        with pytest.raises(arena.ProtocolError):
            parse_robot_records(texts)
    else:
        assert repr(parse_robot_records(texts)) == repr(expected)


def test_state_replies_read_at_once_keep_no_such_robot(reader):
    texts = padded([SERVER_RECORD, "-1", ";".join(BASE) + ";"])
    assert parse_state_replies(texts) == [None if t == "-1" else parse_robot_record(t) for t in texts]
    assert parse_state_replies(["-1"]) == [None]
    # "-1" is no robot record.
    with pytest.raises(arena.ProtocolError):
        parse_robot_records(padded(["-1"]))


@pytest.mark.parametrize("count", [0, 1, 2, 7])
@pytest.mark.parametrize("kind", [list, tuple, iter])
def test_any_sequence_of_records_reads_as_each_alone(count, kind, reader):
    got = parse_robot_records(kind([SERVER_RECORD] * count))
    assert got == [parse_robot_record(SERVER_RECORD)] * count and all(type(r) is RobotRecord for r in got)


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


PLACES = [
    [(0.0, 0.0, 0.0)],
    [(0.0, 0.0, 0.0), (0.0, 3.0, 1.5)],
    # Two at the same place, and -0.0 beside 0.0.
    [(1.0, 1.0, 0.5), (1.0, 1.0, -2.0), (-0.0, 0.0, 3.14159), (0.0, -0.0, -3.14159)],
    [(1000000.0, 1000000.0, 0.0), (-5.5, 2.25, 100.0), (3.4e38, -3.4e38, -1e6), (1e-45, 0.0, 0.0)],
    # Differences whose squares leave the range of doubles, below and above.
    [(1e-170, 0.0, 0.0), (0.0, -1e-170, 1.0), (3e-162, 4e-162, 2.0), (1e200, -1e200, -2.0)],
    [(math.cos(k) * k, math.sin(k) * k, k * 0.7 - 20) for k in range(30)],
    # Eliminated robots, all parked at one place, among others.
    [(1000000.0, 1000000.0, k * 0.3) if k % 3 else (k * 1.5, -k * 0.25, -k) for k in range(20)],
    # Headings of whole and half turns.
    [(k * 0.5, k % 4 * 0.25, (k - 6) * math.pi / 2) for k in range(13)],
    # Bearings of exactly a half turn, a whole turn (-0.0 against 0.0) and
    # one and a half turns.
    [(0.0, 0.0, 0.0), (1.0, 0.0, math.tau), (2.0, 0.0, -math.tau), (3.0, 0.0, math.pi), (4.0, 0.0, -math.pi),
     (5.0, 0.0, 3 * math.pi), (6.0, 0.0, -3 * math.pi), (7.0, 0.0, 1e6)],
]


def rows_of(kind, states, alive):
    if kind == "python":
        return observation.python_rows(states, alive)
    if kind == "compiled":
        rows = compiled("observation_rows")
        values = array("f", bytes(rows(states, alive, False))).tolist()
        width = 8 + 2 * (len(states) - 1)
        tuples = rows(states, alive, True)
        # The same values as floats and as 32-bit floats.
        assert tuples == [tuple(values[k : k + width]) for k in range(0, len(values), width)]
        return tuples
    return [tuple(row) for row in observation.NumpyRows(len(states))(states, alive).tolist()]


@pytest.fixture(params=["python", "numpy", "compiled"])
def kind(request):
    if request.param == "numpy" and observation.numpy_module() is None:
        pytest.skip("numpy is not installed")
    return request.param


@pytest.mark.parametrize("places", PLACES)
def test_the_observation_rows_follow_the_rule_for_every_pair(places, kind):
    states = [state(*p) for p in places]
    alive = [k % 2 == 0 for k in range(len(places))]
    # repr tells -0.0 from 0.0.
    assert repr(rows_of(kind, states, alive)) == repr(plain_rows(states, alive))


def test_a_heading_beyond_the_float_range_has_no_bearing(kind):
    states = [state(0.0, 0.0, 0.0), state(1.0, 2.0, math.inf)]
    with pytest.raises(ValueError):
        rows_of(kind, states, [True, True])


@pytest.mark.parametrize("native", [True, False], ids=["compiled", "python"])
def test_the_environment_rows_are_the_python_rows(monkeypatch, native):
    if native:
        compiled("observation_rows")
    else:
        monkeypatch.setattr(arena.env, "native_function", lambda name: None)
    env = arena.ArenaEnv(3, server=("127.0.0.1", 9))
    env.states = [state(*p) for p in PLACES[2][:3]]
    env.alive = [True, False, True]
    assert repr(env._rows()) == repr(plain_rows(env.states, env.alive))
    assert repr(env._observation()) == repr(tuple(plain_rows(env.states, env.alive)))


@pytest.mark.parametrize("native", [True, False], ids=["compiled", "python"])
@pytest.mark.parametrize("n", [1, 3, 20])
def test_with_gymnasium_the_observation_is_the_rows_in_a_float32_array(monkeypatch, n, native):
    np = observation.numpy_module()
    if np is None:
        pytest.skip("numpy is not installed")
    if native:
        compiled("observation_rows")
    else:
        monkeypatch.setattr(arena.env, "native_function", lambda name: None)
    # Gymnasium brings numpy; the environment then hands out arrays.
    monkeypatch.setattr(arena.env, "_np", np)
    env = arena.ArenaEnv(n, server=("127.0.0.1", 9))
    env.states = [state(k * 1.5, -k * 0.75, k * 0.3) for k in range(n)]
    env.alive = [k % 3 != 1 for k in range(n)]
    got = env._observation()
    assert isinstance(got, np.ndarray) and got.dtype == np.float32 and got.shape == env.observation_shape
    assert repr([tuple(row) for row in got.tolist()]) == repr(plain_rows(env.states, env.alive))
    got[0, 0] = 99.0  # the caller's own array
    assert env._observation()[0, 0] == 0.0


def f32(value):
    return array("f", [value])[0]


def random_places(rng):
    n = rng.choice([2, 3, 7, 16, 40])
    spread = rng.choice([1e-6, 1.0, 20.0, 1e6, 1e30])
    # Some robots on a grid of few values: equal coordinates, distance 0.
    grid = rng.random() < 0.3
    places = []
    for _ in range(n):
        if grid:
            x, y = rng.randint(-2, 2) * spread, rng.randint(-2, 2) * spread
        else:
            x, y = rng.uniform(-spread, spread), rng.uniform(-spread, spread)
        heading = rng.choice([rng.uniform(-4.0, 4.0), rng.uniform(-1e5, 1e5), rng.randint(-8, 8) * math.pi / 4, -0.0])
        places.append((f32(x), f32(y), f32(heading)))
    return places


@pytest.mark.parametrize("seed", range(8))
def test_numpy_and_compiled_rows_are_the_python_rows_for_random_places(seed):
    rng = random.Random(seed)
    kinds = ["compiled"] + (["numpy"] if observation.numpy_module() is not None else [])
    for _ in range(40):
        states = [state(*p) for p in random_places(rng)]
        alive = [rng.random() < 0.8 for _ in states]
        for kind in kinds:
            assert repr(rows_of(kind, states, alive)) == repr(plain_rows(states, alive))


def test_compiled_rows_of_touchy_states_are_the_python_rows():
    states = touchy_states()
    alive = [True] * len(states)
    assert repr(rows_of("compiled", states, alive)) == repr(plain_rows(states, alive))


@pytest.mark.parametrize("states, alive", [([state(0.0, 0.0, 0.0)], []), ([(1.0, 2.0)], [True]), (["x"], [True])])
def test_compiled_rows_refuse_what_is_no_list_of_records(states, alive):
    with pytest.raises((TypeError, ValueError)):
        compiled("observation_rows")(states, alive, True)


def touchy_states():
    # Every robot heads, to 32-bit precision, at the next one: bearings near
    # 0, whose 32-bit rounding a unit in the last bit of a direction can
    # change. And two distances of exactly halfway between two 32-bit floats.
    rng = random.Random(5)
    places = [(f32(rng.uniform(-20, 20)), f32(rng.uniform(-20, 20))) for _ in range(40)]
    states = []
    for k, (x, y) in enumerate(places):
        nx, ny = places[(k + 1) % len(places)]
        states.append(state(x, y, f32(math.atan2(ny - y, nx - x))))
    # dx 1 + 2**-24 (ties down to 1) and 1 + 3 * 2**-24 (ties up to 1 + 2**-22).
    states += [state(-(2.0**-24), 50.0, 1.0), state(1.0, 50.0, 1.0), state(1.0 + 2.0**-23, 50.0, 1.0)]
    return states


@pytest.mark.parametrize("function", ["arctan2", "sqrt"])
@pytest.mark.parametrize("direction", [math.inf, -math.inf], ids=["up", "down"])
def test_numpy_a_unit_off_in_the_last_bit_still_gives_the_python_rows(monkeypatch, function, direction):
    np = observation.numpy_module()
    if np is None:
        pytest.skip("numpy is not installed")
    exact = getattr(np, function)

    def off_by_one_unit(*args, out):
        out[...] = np.nextafter(exact(*args), direction)
        return out

    states = touchy_states()
    alive = [True] * len(states)
    expected = plain_rows(states, alive)
    monkeypatch.setattr(np, function, off_by_one_unit)
    assert rows_of("numpy", states, alive) == expected
    # Without the bounds the check allows for, the unit shows: the cases
    # are ones it matters for.
    for name in ("_DISTANCE_SLACK", "_DIRECTION_SLACK", "_TURN_SLACK"):
        monkeypatch.setattr(observation, name, 0.0)
    assert rows_of("numpy", states, alive) != expected
