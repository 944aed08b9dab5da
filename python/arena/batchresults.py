"""A batch's results: one row per run and robot, from the run's recording and
its server's --verbose lines, written as results.csv and summary.json. Rows
depend only on the files of the runs, so the same experiment gives the same
table whatever ran it and in whatever order."""

import json
import math
import re

from .env import PARKING
from .recording import frames, parse_recording

ELIMINATED = re.compile(
    r"^\[tick (\d+)\] robot (\d+) eliminated by (?:(a wall)|robot (\d+)) at ", re.M
)

FIRST_COLUMNS = ["run", "entry", "program", "scenario", "seed"]
ROBOT_COLUMNS = [
    "robot", "status", "exit_code", "alive", "eliminated_tick", "eliminated_by", "path_length",
    "final_x", "final_y", "final_heading", "closest_approach",
]
MEASURES = ["path_length", "closest_approach"]


def _parked(record):
    return record.x == PARKING and record.y == PARKING


def robot_measures(records, robots, verbose_text):
    """{robot id: measures} for ids 0..robots-1: alive, elimination tick and
    cause, path length, final place and heading (the last place before any
    elimination), closest approach to another robot (centres, while both
    are in the arena); None where the recording holds nothing."""
    eliminations = {}
    for match in ELIMINATED.finditer(verbose_text):
        robot = int(match.group(2))
        if robot not in eliminations:
            cause = "wall" if match.group(3) else f"robot {match.group(4)}"
            eliminations[robot] = (int(match.group(1)), cause)
    measures = {
        i: {
            "alive": i not in eliminations,
            "eliminated_tick": eliminations.get(i, (None, None))[0],
            "eliminated_by": eliminations.get(i, (None, None))[1],
            "path_length": None, "final_x": None, "final_y": None, "final_heading": None,
            "closest_approach": None,
        }
        for i in range(robots)
    }
    last = {}
    for frame in frames(records):
        present = [r for r in frame if r.id in measures and not _parked(r)]
        for record in present:
            m = measures[record.id]
            previous = last.get(record.id)
            m["path_length"] = (m["path_length"] or 0.0) + (
                math.hypot(record.x - previous.x, record.y - previous.y) if previous else 0.0
            )
            m["final_x"], m["final_y"], m["final_heading"] = record.x, record.y, record.heading
            last[record.id] = record
        for i, a in enumerate(present):
            for b in present[i + 1 :]:
                d = math.hypot(a.x - b.x, a.y - b.y)
                for robot in (a.id, b.id):
                    m = measures[robot]
                    if m["closest_approach"] is None or d < m["closest_approach"]:
                        m["closest_approach"] = d
    return measures


def run_rows(definition, outcome, recording_text, verbose_text, hook=None):
    """The rows of one finished run (dicts keyed by column, parameters and
    scores included) and the scores' names. A failed run keeps its robots'
    rows, with the failing program's exit code and no measures. A recording
    that does not read, or a score hook that fails, marks the run failed in
    ``outcome`` (in memory: the stored run stays as it ran)."""
    first = {
        "run": definition["number"], "entry": definition["entry"], "scenario": definition["scenario"]["name"],
        "seed": definition["seed"], **definition["parameters"],
    }
    status = outcome["status"]
    failed_codes = {f["program"]: f["exitCode"] for f in outcome.get("failures", [])}
    records = []
    if status == "ok":
        try:
            records = parse_recording(recording_text, "recording.txt")
        except ValueError as error:
            status = outcome["status"] = "failed"
            outcome.setdefault("failures", []).append(
                {"program": "arenasrv", "exitCode": None, "reason": f"recording: {error}", "stderr": []}
            )
    measures = robot_measures(records, definition["robots"], verbose_text) if status == "ok" else {}
    rows = []
    for program in definition["programs"]:
        for robot in program["ids"]:
            row = dict(first, program=program["name"], robot=robot, status=status,
                       exit_code=failed_codes.get(program["name"]) if status != "ok" else None)
            row.update(measures.get(robot, {}))
            rows.append(row)
    scores = {}
    if hook is not None and status == "ok":
        run = dict(definition, outcome=outcome, robots=[dict(r) for r in rows])
        try:
            scores = hook(run, records)
            if not isinstance(scores, dict) or not all(
                isinstance(k, str) and isinstance(v, (int, float)) and not isinstance(v, bool)
                for k, v in scores.items()
            ):
                raise TypeError(f"returned {scores!r:.200}, not a dict of str to float")
        except Exception as error:  # the user's hook: any failure marks the run, never the batch
            outcome.setdefault("failures", []).append(
                {"program": "score", "exitCode": None, "reason": f"score hook: {error}", "stderr": []}
            )
            scores = {}
            outcome["status"] = "failed"
            for row in rows:
                row["status"] = "failed"
        for row in rows:
            row.update({f"score_{k}": float(v) for k, v in scores.items()})
    return rows, sorted(f"score_{k}" for k in scores)


def format_value(value):
    """A cell: floats as %.9g, whole numbers as they are, True/False as 1/0,
    None as empty."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return "%.9g" % value
    return str(value)


def _cell(text):
    if any(c in text for c in ',"\n\r'):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_text(rows, parameters, scores):
    """results.csv: the header, then the rows in run and robot order."""
    columns = FIRST_COLUMNS + list(parameters) + ROBOT_COLUMNS + sorted(scores)
    lines = [",".join(columns)]
    for row in sorted(rows, key=lambda r: (r["run"], r["robot"])):
        lines.append(",".join(_cell(format_value(row.get(c))) for c in columns))
    return "\n".join(lines) + "\n"


def _statistics(values):
    values = [float(v) for v in values if v is not None]
    if not values:
        return None
    return {"count": len(values), "mean": sum(values) / len(values), "min": min(values), "max": max(values)}


def summary(experiment, runs, rows, scores, seconds, resumed):
    """summary.json's content: counts, the failures with their exit codes and
    the last lines of their standard error, and per program the statistics
    of every measure and score over the runs that ended well."""
    statuses = [r["outcome"]["status"] for r in runs.values() if r]
    programs = {}
    for row in rows:
        if row["status"] == "ok":
            programs.setdefault(row["program"], []).append(row)
    return {
        "experiment": experiment["name"],
        "runs": len(runs),
        "ok": statuses.count("ok"),
        "failed": statuses.count("failed"),
        "notRun": sum(1 for r in runs.values() if not r),
        "resumed": resumed,
        "seconds": round(seconds, 3),
        "failures": [
            dict(failure, run=number)
            for number, run in sorted(runs.items()) if run
            for failure in run["outcome"].get("failures", [])
        ],
        "programs": {
            name: {
                column: _statistics([r.get(column) for r in program_rows])
                for column in MEASURES + ["alive"] + sorted(scores)
            }
            for name, program_rows in sorted(programs.items())
        },
    }


def summary_text(content):
    return json.dumps(content, indent=2, sort_keys=False) + "\n"
