"""Experiment files (docs/experiments.md): reading, checking and expanding
them into runs. A run is one entry x one scenario x one seed x one parameter
set; its definition is plain JSON data, the same on the client and on a
cluster's workers, and its hash tells a finished run from a changed one."""

import hashlib
import itertools
import json
import math
import os
import random
import re
import shlex
import shutil
import sys

from .errors import ArenaError
from .worldfile import parse_world

# Robots drawn from the seed start at least this far apart (centres, units),
SPACING = 2.0
# and at least this far from a wall or obstacle.
CLEARANCE = 1.0
# Where drawn places lie without a world boundary or an "area".
DEFAULT_AREA = (-10.0, -10.0, 10.0, 10.0)
DEFAULT_TIME_LIMIT = 60.0
MAX_ROBOTS = 50
_NAME = re.compile(r"[A-Za-z0-9_.-]+")
_PLACEHOLDER = re.compile(r"\{\{|\}\}|\{([A-Za-z_][A-Za-z0-9_]*)\}")


class ExperimentError(ArenaError, ValueError):
    """An experiment file that cannot be read or breaks the schema; the text
    names the file and the line and column or the JSON path at fault."""


class _Checker:
    def __init__(self, file):
        self.file = file

    def fail(self, path, message):
        raise ExperimentError(f"{self.file}: {path}: {message}")

    def object(self, value, path, allowed, required=()):
        if not isinstance(value, dict):
            self.fail(path, "expected an object")
        for key in value:
            if key not in allowed and key != "comment":
                self.fail(f"{path}.{key}", "unknown key (allowed: " + ", ".join(sorted(allowed)) + ")")
        for key in required:
            if key not in value:
                self.fail(f"{path}.{key}", "missing")
        return value

    def array(self, value, path, what, non_empty=True):
        if not isinstance(value, list) or (non_empty and not value):
            self.fail(path, f"expected a{' non-empty' if non_empty else 'n'} array of {what}")
        return value

    def text(self, value, path, name=False):
        if not isinstance(value, str) or not value:
            self.fail(path, "expected a non-empty string")
        if name and not _NAME.fullmatch(value):
            self.fail(path, "expected a name of letters, digits, '_', '.' and '-'")
        return value

    def whole(self, value, path, low, high):
        if type(value) is not int or not low <= value <= high:
            self.fail(path, f"expected a whole number from {low} to {high}")
        return value

    def number(self, value, path, positive=False):
        if type(value) not in (int, float) or not math.isfinite(value) or (positive and value <= 0):
            self.fail(path, "expected a positive number" if positive else "expected a number")
        return float(value)

    def unique(self, names, path, what):
        seen = set()
        for i, name in enumerate(names):
            if name in seen:
                self.fail(f"{path}[{i}].name", f"a second {what} named {name!r}")
            seen.add(name)


def _no_duplicate_keys(pairs):
    data = {}
    for key, value in pairs:
        if key in data:
            raise ValueError(f"duplicate key {key!r}")
        data[key] = value
    return data


def load_experiment(path):
    """The checked experiment of the file at ``path``: a dict with the file's
    values and the defaults filled in, paths made absolute. Raises
    ExperimentError."""
    name = os.path.basename(path)
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        raise ExperimentError(f"{path}: {error.strerror or error}") from None
    except UnicodeDecodeError as error:
        raise ExperimentError(f"{name}: not UTF-8 text ({error.reason})") from None
    try:
        data = json.loads(text, object_pairs_hook=_no_duplicate_keys)
    except json.JSONDecodeError as error:
        raise ExperimentError(f"{name}: line {error.lineno}, column {error.colno}: {error.msg}") from None
    except ValueError as error:
        raise ExperimentError(f"{name}: {error}") from None
    return check_experiment(data, name, os.path.dirname(os.path.abspath(path)))


def check_experiment(data, name="<experiment>", folder="."):
    """The checked experiment of the JSON value ``data``; relative paths are
    taken from ``folder``. Raises ExperimentError."""
    c = _Checker(name)
    top = c.object(
        data, "$", {"name", "entries", "scenarios", "seeds", "repetitions", "parameters", "timeLimit", "score"},
        required=("entries", "scenarios"),
    )
    experiment = {"name": top.get("name", os.path.splitext(name)[0]), "folder": folder}
    c.text(experiment["name"], "$.name")
    if "seeds" in top and "repetitions" in top:
        c.fail("$.repetitions", "give seeds or repetitions, not both")
    if "seeds" in top:
        seeds = c.array(top["seeds"], "$.seeds", "whole numbers")
        for i, seed in enumerate(seeds):
            c.whole(seed, f"$.seeds[{i}]", 0, 2**63 - 1)
        if len(set(seeds)) != len(seeds):
            c.fail("$.seeds", "a seed given twice")
    else:
        seeds = list(range(1, c.whole(top.get("repetitions", 1), "$.repetitions", 1, 100000) + 1))
    experiment["seeds"] = seeds

    parameters = top.get("parameters", {})
    if not isinstance(parameters, dict):
        c.fail("$.parameters", "expected an object")
    parameters = {k: v for k, v in parameters.items() if k != "comment"}
    for key, values in parameters.items():
        path = f"$.parameters.{key}"
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key) or key == "seed":
            c.fail(path, "expected a parameter name of letters, digits and '_' (not 'seed')")
        c.array(values, path, "numbers or strings")
        for i, value in enumerate(values):
            if type(value) not in (int, float, str) or (type(value) is float and not math.isfinite(value)):
                c.fail(f"{path}[{i}]", "expected a number or a string")
    experiment["parameters"] = parameters
    experiment["timeLimit"] = c.number(top.get("timeLimit", DEFAULT_TIME_LIMIT), "$.timeLimit", positive=True)
    score = top.get("score")
    if score is not None and (not isinstance(score, str) or not re.fullmatch(r"[\w.]+:\w+", score)):
        c.fail("$.score", "expected \"module:function\"")
    experiment["score"] = score

    placeholders = set(parameters) | {"seed"}
    entries = c.array(top["entries"], "$.entries", "entries")
    experiment["entries"] = [_entry(c, e, f"$.entries[{i}]", folder, placeholders) for i, e in enumerate(entries)]
    c.unique([e["name"] for e in experiment["entries"]], "$.entries", "entry")
    scenarios = c.array(top["scenarios"], "$.scenarios", "scenarios")
    experiment["scenarios"] = [_scenario(c, s, f"$.scenarios[{i}]", folder) for i, s in enumerate(scenarios)]
    c.unique([s["name"] for s in experiment["scenarios"]], "$.scenarios", "scenario")
    return experiment


def _relative_path(word, first):
    """A word taken as a path from the experiment's folder: one that starts
    with ./ or ../, or a first word with a / that is not absolute."""
    if word.startswith(("./", "../")):
        return True
    return first and "/" in word and not os.path.isabs(word) and not word.startswith("{")


def _entry(c, value, path, folder, placeholders):
    entry = c.object(value, path, {"name", "programs"}, required=("name", "programs"))
    programs = []
    for i, program in enumerate(c.array(entry["programs"], f"{path}.programs", "programs")):
        where = f"{path}.programs[{i}]"
        c.object(program, where, {"name", "command", "robots"}, required=("name", "command"))
        command = program["command"]
        if isinstance(command, str):
            try:
                command = shlex.split(command)
            except ValueError as error:
                c.fail(f"{where}.command", f"not a command line: {error}")
        if not isinstance(command, list) or not command or not all(isinstance(w, str) for w in command):
            c.fail(f"{where}.command", "expected a command line: a string or a non-empty array of strings")
        for word in command:
            for match in _PLACEHOLDER.finditer(word):
                if match.group(1) and match.group(1) not in placeholders:
                    c.fail(f"{where}.command", f"{{{match.group(1)}}} is not a parameter")
        command = [
            os.path.normpath(os.path.join(folder, word)) if _relative_path(word, i == 0) else word
            for i, word in enumerate(command)
        ]
        programs.append({
            "name": c.text(program["name"], f"{where}.name", name=True),
            "command": command,
            "robots": c.whole(program.get("robots", 1), f"{where}.robots", 0, MAX_ROBOTS),
        })
    c.unique([p["name"] for p in programs], f"{path}.programs", "program")
    if sum(p["robots"] for p in programs) > MAX_ROBOTS:
        c.fail(f"{path}.programs", f"more than {MAX_ROBOTS} robots in one run")
    return {"name": c.text(entry["name"], f"{path}.name", name=True), "programs": programs}


def _scenario(c, value, path, folder):
    scenario = c.object(value, path, {"name", "world", "ticks", "starts", "area"}, required=("name", "ticks"))
    result = {
        "name": c.text(scenario["name"], f"{path}.name", name=True),
        "ticks": c.whole(scenario["ticks"], f"{path}.ticks", 1, 10**9),
        "world": None,
        "worldText": None,
    }
    if "world" in scenario:
        world = os.path.join(folder, c.text(scenario["world"], f"{path}.world"))
        try:
            with open(world, encoding="utf-8") as file:
                result["worldText"] = file.read()
            if not isinstance(json.loads(result["worldText"]), dict):
                raise ValueError("a world file is one JSON object")
        except (OSError, UnicodeDecodeError, ValueError) as error:
            reason = getattr(error, "strerror", None) or error
            c.fail(f"{path}.world", f"the world file {world} does not read: {reason}")
        result["world"] = os.path.normpath(world)
    starts = scenario.get("starts", "random")
    if isinstance(starts, list):
        for i, place in enumerate(starts):
            if not isinstance(place, list) or len(place) != 3:
                c.fail(f"{path}.starts[{i}]", "expected [x, y, heading]")
            for j, number in enumerate(place):
                c.number(number, f"{path}.starts[{i}][{j}]")
        starts = [[float(n) for n in place] for place in starts]
    elif starts not in ("random", "world"):
        c.fail(f"{path}.starts", 'expected "random", "world" or an array of [x, y, heading]')
    result["starts"] = starts
    if "area" in scenario:
        area = scenario["area"]
        if not isinstance(area, list) or len(area) != 4:
            c.fail(f"{path}.area", "expected [xmin, ymin, xmax, ymax]")
        area = [c.number(n, f"{path}.area[{i}]") for i, n in enumerate(area)]
        if not (area[0] < area[2] and area[1] < area[3]):
            c.fail(f"{path}.area", "expected xmin < xmax and ymin < ymax")
        result["area"] = area
    elif starts == "random":
        boundary = _boundary(result["worldText"])
        if boundary:
            x0, y0, x1, y1 = boundary
            result["area"] = [x0 + CLEARANCE, y0 + CLEARANCE, x1 - CLEARANCE, y1 - CLEARANCE]
        else:
            result["area"] = list(DEFAULT_AREA)
    return result


def _boundary(world_text):
    """The world's boundary; None without one, or for shapes the server's
    reader will refuse before any run."""
    try:
        return parse_world(world_text).boundary if world_text else None
    except ValueError:
        return None


def draw_places(scenario, seed, count):
    """``count`` start places (x, y, heading) drawn from the seed, at least
    SPACING apart and CLEARANCE from walls and obstacles. The draw depends on
    the scenario's name and the seed only, so every entry meets the same
    places; the first k places are the same whatever the count."""
    world = parse_world(scenario["worldText"]) if scenario["worldText"] else None
    x0, y0, x1, y1 = scenario["area"]
    draw = random.Random(f"arena-starts {scenario['name']} {seed}")
    places = []
    for _ in range(100000):
        if len(places) == count:
            return places
        x = round(draw.uniform(x0, x1), 3)
        y = round(draw.uniform(y0, y1), 3)
        heading = round(draw.uniform(-math.pi, math.pi), 3)
        if world is not None and world.clearance(x, y) < CLEARANCE:
            continue
        if all(math.hypot(x - px, y - py) >= SPACING for px, py, _ in places):
            places.append((x, y, heading))
    raise ExperimentError(
        f"scenario {scenario['name']}: cannot place {count} robots {SPACING:g} units apart "
        f"and {CLEARANCE:g} from the walls in the area {scenario['area']}"
    )


def _substitute(word, values):
    def replace(match):
        if match.group(0) == "{{":
            return "{"
        if match.group(0) == "}}":
            return "}"
        return _parameter_text(values[match.group(1)])

    return _PLACEHOLDER.sub(replace, word)


def _parameter_text(value):
    return repr(value) if isinstance(value, float) else str(value)


def expand_runs(experiment):
    """Every run's definition, in order: entries, then scenarios, then seeds,
    then parameter sets (the last parameter changing fastest). Numbered from 1."""
    names = list(experiment["parameters"])
    sets = [dict(zip(names, values)) for values in itertools.product(*experiment["parameters"].values())]
    runs = []
    for entry, scenario, seed, parameters in itertools.product(
        experiment["entries"], experiment["scenarios"], experiment["seeds"], sets
    ):
        robots = sum(p["robots"] for p in entry["programs"])
        if scenario["starts"] == "random":
            places = draw_places(scenario, seed, robots)
        elif scenario["starts"] == "world":
            places = None
        else:
            places = [tuple(p) for p in scenario["starts"]]
        values = dict(parameters, seed=seed)
        programs, first = [], 0
        for program in entry["programs"]:
            mine = None if places is None else places[first : first + program["robots"]]
            programs.append({
                "name": program["name"],
                "command": [_substitute(w, values) for w in program["command"]],
                "robots": program["robots"],
                "ids": list(range(first, first + program["robots"])),
                "starts": None if not mine else [list(p) for p in mine],
            })
            first += program["robots"]
        runs.append({
            "number": len(runs) + 1,
            "experiment": experiment["name"],
            "entry": entry["name"],
            "scenario": {k: scenario[k] for k in ("name", "ticks", "world", "worldText", "starts")},
            "seed": seed,
            "parameters": parameters,
            "programs": programs,
            "robots": robots,
            "timeLimit": experiment["timeLimit"],
        })
    return runs


def run_hash(definition):
    """A hash of everything that makes the run what it is (the world file's
    text included), for the marker of a finished run."""
    text = json.dumps(definition, sort_keys=True, separators=(",", ":"))
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def run_label(number):
    """The run's folder name under runs/: 001, 002, ..."""
    return f"{number:03d}"


def missing_programs(experiment):
    """(JSON path, program) of every entry program that is not there: a path
    that is not an executable file, or a name not found on PATH."""
    missing = []
    for i, entry in enumerate(experiment["entries"]):
        for j, program in enumerate(entry["programs"]):
            first = _substitute(program["command"][0], _first_values(experiment))
            found = (
                os.path.isfile(first) and os.access(first, os.X_OK) if "/" in first else shutil.which(first)
            )
            if not found:
                missing.append((f"$.entries[{i}].programs[{j}].command", first))
    return missing


def _first_values(experiment):
    values = {k: v[0] for k, v in experiment["parameters"].items()}
    values["seed"] = experiment["seeds"][0]
    return values


def load_score_hook(experiment):
    """The score function named by "module:function", imported with the
    experiment's folder first on the module path; None without one."""
    if not experiment["score"]:
        return None
    module_name, function_name = experiment["score"].split(":")
    if experiment["folder"] not in sys.path:
        sys.path.insert(0, experiment["folder"])
    import importlib

    try:
        module = importlib.import_module(module_name)
        function = getattr(module, function_name)
    except Exception as error:  # any failure of the user's module is reported, not raised
        raise ExperimentError(f"$.score: cannot load {experiment['score']}: {error}") from None
    if not callable(function):
        raise ExperimentError(f"$.score: {experiment['score']} is not a function")
    return function


__all__ = [
    "ExperimentError",
    "check_experiment",
    "draw_places",
    "expand_runs",
    "load_experiment",
    "load_score_hook",
    "missing_programs",
    "run_hash",
    "run_label",
]
