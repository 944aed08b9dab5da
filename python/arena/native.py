"""The package's compiled module, ``_arenasim``, where it can be had: on the
path (an installed package), else in this tree's ``build/python``. Only
``arena.sim`` needs it; elsewhere it makes the per-step work of
``ArenaEnv`` cheaper and the Python code does the same where it is missing."""

import functools
import importlib.machinery
import importlib.util
import sys
from pathlib import Path


# Why this tree's build of the module could not be loaded, for arena.sim's error.
load_error = None


@functools.cache
def native_module():
    """_arenasim, imported at the first call; None where it cannot be had
    (``load_error`` then holds the error of a build that would not load)."""
    global load_error
    try:
        import _arenasim

        return _arenasim
    except ImportError:
        pass
    # This tree's build: python/arena/native.py -> build/python/_arenasim*.so.
    built = Path(__file__).resolve().parent.parent.parent / "build" / "python"
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = built / f"_arenasim{suffix}"
        if path.is_file():
            try:
                spec = importlib.util.spec_from_file_location("_arenasim", path)
                module = importlib.util.module_from_spec(spec)
                spec.loader.exec_module(module)
            except ImportError as error:
                load_error = error
                return None
            sys.modules["_arenasim"] = module
            return module
    return None


@functools.cache
def native_function(name):
    """A function of _arenasim, or None where the module is missing or was
    built before the function existed; looked up once per name."""
    return getattr(native_module(), name, None)
