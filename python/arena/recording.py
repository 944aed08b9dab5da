"""Position files: the records the server's ``--record`` writes and the
viewer's playback reads."""

import re

from .errors import RecordingError
from .numbertext import narrow_to_float, trunc_to_int
from .records import FIELD_COUNT, POSITION_FIELDS, RecordingRecord, named_values

_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", re.ASCII)
# Separated by the white space of the C locale, as formatted input reads.
_TOKEN = re.compile(r"[^ \t\n\v\f\r]+")
_INTEGER = re.compile(r"[+-]?[0-9]+", re.ASCII)

# The real fields read as floats; the encoders, written with their fraction,
# read as whole counts, as the stream gives them.
_REAL_FIELDS = frozenset(
    i
    for i, (name, kind) in enumerate(POSITION_FIELDS)
    if kind == "real" and not name.endswith("_encoder")
)


def _whole(token):
    if _INTEGER.fullmatch(token):
        return int(token)
    return trunc_to_int(float(token))


def _record(values):
    v = [narrow_to_float(float(t)) if i in _REAL_FIELDS else _whole(t) for i, t in enumerate(values)]
    return RecordingRecord(**named_values(POSITION_FIELDS, v))


def parse_recording(text, name="<text>"):
    """The records of a position file's text, in file order."""
    tokens = []
    for match in _TOKEN.finditer(text):
        token = match.group()
        if not _NUMBER.fullmatch(token):
            line_number = text.count("\n", 0, match.start()) + 1
            raise RecordingError(f"{name}:{line_number}: {token[:40]!r} is not a number")
        tokens.append(token)
    if len(tokens) % FIELD_COUNT:
        raise RecordingError(
            f"{name}: {len(tokens)} numbers are not whole records of {FIELD_COUNT}"
        )
    return [_record(tokens[i : i + FIELD_COUNT]) for i in range(0, len(tokens), FIELD_COUNT)]


def read_recording(path):
    """The records of the position file at ``path`` as ``arena.RecordingRecord``
    values, in file order: whitespace-separated decimal numbers, 25 per record
    (frame, id, x, y, heading, 192 - red, 192 - green, wheel speeds, motor
    powers, encoders, LED, tick, servos, eight sensors). Raises
    ``arena.RecordingError`` for text that is not numbers or not whole records."""
    with open(path, encoding="latin-1") as file:
        text = file.read()
    return parse_recording(text, str(path))


def frames(records):
    """The records grouped by frame number, in order: a list of lists."""
    grouped = []
    for record in records:
        if grouped and grouped[-1][0].frame == record.frame:
            grouped[-1].append(record)
        else:
            grouped.append([record])
    return grouped
