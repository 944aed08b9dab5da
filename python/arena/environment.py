"""The ARENA_* environment: defaults that a batch run (``python3 -m arena
batch``) gives a control program. Each setting comes first from the
program's own argument, then from its variable, then from the designed
default; with no variable set nothing changes.

  ARENA_HOST      server host name or address
  ARENA_PORT      the server's robot port, 1 to 65535
  ARENA_NAME      robot name; a process's second, third, ... robot that takes
                  it is named NAME-2, NAME-3, ...
  ARENA_START     start places "X,Y,HEADING" (HEADING may be left out) for a
                  process's first, second, ... robot, separated by ";"
  ARENA_SEED      a whole number for the program's own random choices
  ARENA_LOCKSTEP  "1": moving and waiting calls step instead of sleeping
"""

import itertools
import os
import re
import threading

_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", re.ASCII)

_robots = itertools.count()
_robots_lock = threading.Lock()


def text(name):
    """The value of variable ``name`` when it is set and not empty, else None."""
    value = os.environ.get(name)
    return value if value else None


def port():
    """ARENA_PORT as a number, None when unset. Raises ValueError for a value
    that is not a port."""
    value = text("ARENA_PORT")
    if value is None:
        return None
    if not value.isascii() or not value.isdigit() or not 0 < int(value) < 65536:
        raise ValueError(f"ARENA_PORT: {value!r} is not a port (1 to 65535)")
    return int(value)


def lockstep():
    """True when ARENA_LOCKSTEP is "1"."""
    return text("ARENA_LOCKSTEP") == "1"


def seed():
    """ARENA_SEED as a whole number, None when unset. Raises ValueError for
    a value that is not one."""
    value = text("ARENA_SEED")
    if value is None:
        return None
    if not re.fullmatch(r"[+-]?[0-9]+", value, re.ASCII):
        raise ValueError(f"ARENA_SEED: {value!r} is not a whole number")
    return int(value)


def start_places():
    """ARENA_START as a list of (x, y, heading) with heading None where left
    out; [] when unset. Raises ValueError naming the place at fault."""
    value = text("ARENA_START")
    if value is None:
        return []
    places = []
    for part in value.split(";"):
        numbers = part.split(",")
        if len(numbers) not in (2, 3) or not all(_NUMBER.fullmatch(n) for n in numbers):
            raise ValueError(f"ARENA_START: {part!r} is not a place (X,Y or X,Y,HEADING)")
        x, y, *heading = (float(n) for n in numbers)
        places.append((x, y, heading[0] if heading else None))
    return places


def robot_settings(name, host, port_number, lockstep_mode):
    """The settings of a new robot: each given value, else its variable, else
    the designed default ("Velotar", "localhost", 1111, False); and the start
    place ARENA_START gives this process's next robot (None for none)."""
    places = start_places()
    with _robots_lock:
        index = next(_robots) if (places or (name is None and text("ARENA_NAME"))) else 0
    if name is None:
        base = text("ARENA_NAME")
        name = "Velotar" if base is None else base if index == 0 else f"{base}-{index + 1}"
    if host is None:
        host = text("ARENA_HOST") or "localhost"
    if port_number is None:
        port_number = port() or 1111
    if lockstep_mode is None:
        lockstep_mode = lockstep()
    place = places[index] if index < len(places) else None
    return name, host, port_number, lockstep_mode, place
