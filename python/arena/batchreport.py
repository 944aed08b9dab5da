"""report.html: one self-contained page that opens offline, with a table of
the runs, a summary picture per program and a trajectory picture per run,
the pictures as inline SVG drawn by matplotlib. Without matplotlib the page
has no pictures, and one line says so."""

import concurrent.futures
import html
import multiprocessing

from . import plot
from .batchresults import MEASURES, format_value
from .experiment import run_label
from .recording import parse_recording
from .worldfile import World, parse_world

NO_MATPLOTLIB = "No pictures: matplotlib (Debian: python3-matplotlib) is not installed."

_STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
tr.failed td { background: #fde8e8; }
.pictures { display: flex; flex-wrap: wrap; gap: 1em; }
.pictures figure { margin: 0; }
.pictures svg { width: 360px; height: auto; }
.summary svg { max-width: 100%; height: auto; }
pre { font-size: 0.8em; margin: 0; white-space: pre-wrap; }
"""


def _have_matplotlib():
    return plot.matplotlib_figure((1, 1)) is not None


def _e(value):
    return html.escape(str(value), quote=True)


def _run_table(experiment, runs, by_number):
    names = list(experiment["parameters"])
    head = ["run", "entry", "scenario", "seed", *names, "status", "robots alive", "failure"]
    lines = ["<table>", "<tr>" + "".join(f"<th>{_e(h)}</th>" for h in head) + "</tr>"]
    for definition in runs:
        found = by_number.get(definition["number"])
        status = found["outcome"]["status"] if found else "not run"
        rows = found.get("rows", []) if found else []
        alive = sum(1 for r in rows if r.get("alive"))
        failures = found["outcome"].get("failures", []) if found else []
        failure = "".join(
            f"<div>{_e(f['program'])}: {_e(f['reason'])}"
            + (f"<pre>{_e(chr(10).join(f['stderr']))}</pre>" if f.get("stderr") else "")
            + "</div>"
            for f in failures
        )
        cells = [
            f'<a href="#run-{run_label(definition["number"])}">{run_label(definition["number"])}</a>',
            _e(definition["entry"]), _e(definition["scenario"]["name"]), _e(definition["seed"]),
            *(_e(format_value(definition["parameters"][n])) for n in names),
            _e(status), f"{alive} of {definition['robots']}" if status == "ok" else "", failure,
        ]
        css = ' class="failed"' if status != "ok" else ""
        lines.append(f"<tr{css}>" + "".join(f"<td>{c}</td>" for c in cells) + "</tr>")
    lines.append("</table>")
    return "\n".join(lines)


def report_html(experiment, runs, by_number, rows, scores, store, jobs=1):
    """The page's text; ``jobs`` processes draw the trajectory pictures."""
    drawing = _have_matplotlib()
    done = [d for d in runs if by_number.get(d["number"])]
    ok = sum(1 for d in done if by_number[d["number"]]["outcome"]["status"] == "ok")
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        f"<title>{_e(experiment['name'])}: arena batch report</title>",
        f"<style>{_STYLE}</style></head><body>",
        f"<h1>{_e(experiment['name'])}</h1>",
        f"<p>{len(runs)} runs: {ok} ended well, {len(done) - ok} failed, {len(runs) - len(done)} not run.</p>",
    ]
    if not drawing:
        parts.append(f"<p>{_e(NO_MATPLOTLIB)}</p>")
    parts += ["<h2>Runs</h2>", _run_table(experiment, runs, by_number)]
    if drawing:
        parts.append("<h2>Programs</h2>")
        columns = MEASURES + list(scores)
        by_program = {}
        for row in rows:
            if row["status"] == "ok":
                by_program.setdefault(row["program"], []).append(row)
        for program, program_rows in sorted(by_program.items()):
            figure = plot.summary_figure(program, columns, program_rows)
            if figure is not None:
                parts.append(f'<div class="summary">{plot.svg_text(figure)}</div>')
        parts += ["<h2>Trajectories</h2>", '<div class="pictures">']
        work = [(d, store.read_text(d, "recording.txt")) for d in done]
        if jobs > 1 and len(work) > 1:
            # Drawing is Python work: processes of their own, started afresh
            # (not forked from a process with threads).
            context = multiprocessing.get_context("spawn")
            with concurrent.futures.ProcessPoolExecutor(min(jobs, len(work)), mp_context=context) as pool:
                parts += pool.map(_trajectory, *zip(*work), chunksize=max(1, len(work) // (4 * jobs)))
        else:
            parts += [_trajectory(d, text) for d, text in work]
        parts.append("</div>")
    parts.append("</body></html>")
    return "\n".join(parts) + "\n"


def _trajectory(definition, recording_text):
    """One run's trajectory picture as a <figure>."""
    label = run_label(definition["number"])
    text = definition["scenario"]["worldText"]
    world = parse_world(text) if text else World()
    try:
        records = parse_recording(recording_text, "recording.txt")
    except ValueError:
        records = []
    values = ", ".join(f"{k}={format_value(v)}" for k, v in definition["parameters"].items())
    title = f"{label}: {definition['entry']}, {definition['scenario']['name']}, seed {definition['seed']}"
    if values:
        title += f", {values}"
    figure = plot.trajectory_figure(records, world, title=title, size=(4.5, 4.5))
    return f'<figure id="run-{label}">{plot.svg_text(figure)}</figure>'
