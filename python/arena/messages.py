"""The package's console and error texts, one table per language.

The programs of arena keep their texts in tables chosen once from ARENA_LANG
("en" gives English, anything else the designed texts). The package's texts
were written in English, so both of its tables are English; "cannot connect"
names the host and the port in either.
"""

import os

DESIGNED = {
    "cannot_connect": "cannot connect to {host}:{port}: {reason}",
    "no_connection_in_time": "no connection to {host}:{port} within {timeout} s",
    "no_such_robot": "-1: no such robot",
    "recording_summary": "{records} records in {frames} frames",
    "command_failed": "python3 -m arena: {error}",
}

ENGLISH = dict(
    DESIGNED,
    cannot_connect="cannot connect to {host} port {port}: {reason} (is arenasrv running there?)",
    no_such_robot="-1: no such robot (no robot of that id is registered)",
)


def english(value=None):
    """True when ARENA_LANG (or `value`) asks for English: "en", "en_GB.UTF-8", ..."""
    value = os.environ.get("ARENA_LANG", "") if value is None else value
    return value == "en" or value[:3] in ("en_", "en-", "en.")


TABLE = ENGLISH if english() else DESIGNED


def text(key, **values):
    """The text `key` of the chosen table with its {gaps} filled in."""
    return TABLE[key].format(**values)
