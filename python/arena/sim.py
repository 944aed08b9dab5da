"""The simulation in-process: many arenas stepped by one call, with the
server's own tick, so that every state equals what "getState" would report
for the same robots and motor powers, without a connection.

``VecArena(num_arenas, robots_per_arena, world=None, threads=1)``:
``reset(starts=None, mask=None)`` registers the robots again (as "connect")
at ``starts``, float32 (E, R, 3) of x, y and heading, or at the world file's
start places (the origin without one), in every arena or where the bool
``mask`` (E,) is true; ``step(actions, ticks=1)`` takes the motor powers,
integers (E, R, 2), runs the ticks and returns the states, float32
(E, R, 25): the fields of "getState" in its order (``STATE_FIELDS``),
encoders truncated as "getState" prints them. The arrays returned by
``step``, ``states``, ``distances()`` (E, R, R; what "distanceFromRobot"
answers, -1 before a robot's first tick) and ``alive`` (E, R) belong to the
VecArena and are reused by the next call: copy what you keep.
``recording(arena, frame)`` is the arena's table as lines of the server's
``--record`` file. A wrong shape or dtype, a start that is not finite, an
action beyond the int32 range or zero arenas raise ``ValueError``; a size
beyond memory raises ``MemoryError``; a world file that cannot be read
raises ``ValueError`` with the world reader's line. The batch stays usable
after each of them.

The compiled part, ``_arenasim``, is built by CMake into ``build/python``
(found there from this tree without setting anything) or installed by
``pip install ./python``; it needs Debian's python3-pybind11, pybind11-dev,
python3-numpy and python3-dev.
"""

from . import native
from .records import STREAM_FIELDS

MISSING = (
    "arena.sim needs numpy and its compiled module _arenasim, which {}: install the Debian packages "
    "python3-pybind11 pybind11-dev python3-numpy python3-dev, then build it "
    "(cmake --build build --target arena_sim_module, which writes build/python/) "
    "or install the package (pip install --no-build-isolation --no-index ./python)"
)


def _load():
    try:
        import numpy  # noqa: F401  the module's arrays are numpy's
    except ImportError as error:
        raise ImportError(MISSING.format("cannot be used without numpy")) from error
    module = native.native_module()
    if module is None:
        raise ImportError(MISSING.format("is not built or not on the path")) from native.load_error
    return module


_native = _load()

VecArena = _native.VecArena
GoalTask = _native.GoalTask

# The 25 fields of a state, in "getState"'s order (the names of RobotRecord,
# with the eight sensors one field each, sensor_0 to sensor_7).
STATE_FIELDS = tuple(
    f"sensor_{int(name[len('sensor'):]) - 1}" if name.startswith("sensor") else name
    for name, _ in STREAM_FIELDS
)
assert len(STATE_FIELDS) == _native.STATE_FIELDS

__all__ = ["GoalTask", "STATE_FIELDS", "VecArena"]
