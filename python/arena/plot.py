"""Pictures of runs with matplotlib (Debian's python3-matplotlib): the
trajectory picture of one recording over its world's walls, with the bodies
at their true size, drawn as the viewers draw (y grows downward, walls grey,
obstacles light grey, a robot a disc with a heading line); and the summary
picture of a program's measures over many runs.

python3 -m arena plot RECORDING [--world FILE] -o run.svg|run.png"""

import argparse
import io
import math
import sys

from .batchresults import PARKING
from .errors import RecordingError
from .recording import frames, read_recording
from .worldfile import BODY_RADIUS, read_world

# A path is drawn through at most this many of its places.
MAX_PATH_POINTS = 600
WALL_GREY = "#808080"
OBSTACLE_GREY = "#e0e0e0"


def matplotlib_figure(size):
    """A matplotlib Figure on the Agg canvas, without pyplot (so no display
    and no global state: pictures may be drawn from any thread); None without
    matplotlib."""
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        return None
    figure = Figure(figsize=size)
    FigureCanvasAgg(figure)
    return figure


def robot_colour(robot_id):
    """The colour of robot ``robot_id``'s path: the tab10 cycle."""
    palette = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"]
    return palette[robot_id % len(palette)]


def draw_world(axes, world):
    """The world's boundary and walls as grey lines, circles and boxes filled."""
    from matplotlib.patches import Circle, Rectangle

    for x0, y0, x1, y1 in world.boxes:
        axes.add_patch(Rectangle((x0, y0), x1 - x0, y1 - y0, facecolor=OBSTACLE_GREY, edgecolor=WALL_GREY))
    for x, y, r in world.circles:
        axes.add_patch(Circle((x, y), r, facecolor=OBSTACLE_GREY, edgecolor=WALL_GREY))
    for x0, y0, x1, y1 in world.segments:
        axes.plot([x0, x1], [y0, y1], color=WALL_GREY, linewidth=1.5, solid_capstyle="round")


def draw_body(axes, x, y, heading, colour, radius=BODY_RADIUS, filled=True):
    """A robot as the viewers draw it: a disc with a black edge and a line of
    length 1 along the heading."""
    from matplotlib.patches import Circle

    axes.add_patch(Circle((x, y), radius, facecolor=colour if filled else "none", edgecolor="black",
                          linewidth=0.8, zorder=3))
    axes.plot([x, x + math.cos(heading)], [y, y + math.sin(heading)], color="black", linewidth=0.8, zorder=4)


def paths(records):
    """{robot id: [(x, y, heading), ...]} in frame order, without the parked
    places of eliminated robots."""
    found = {}
    for frame in frames(records):
        for r in frame:
            if not (r.x == PARKING and r.y == PARKING):
                found.setdefault(r.id, []).append((r.x, r.y, r.heading))
    return found


def _thinned(points):
    if len(points) <= MAX_PATH_POINTS:
        return points
    step = math.ceil(len(points) / MAX_PATH_POINTS)
    return points[::step] + [points[-1]]


def draw_trajectories(axes, records, world, title=None):
    """Each robot's path in its colour, its body at the start (hollow) and at
    the end (filled) at true size, over the world; y grows downward."""
    draw_world(axes, world)
    for robot, points in sorted(paths(records).items()):
        colour = robot_colour(robot)
        thin = _thinned(points)
        axes.plot([p[0] for p in thin], [p[1] for p in thin], color=colour, linewidth=1.2, label=f"robot {robot}")
        draw_body(axes, *points[0], colour, filled=False)
        draw_body(axes, *points[-1], colour)
    axes.set_aspect("equal", adjustable="datalim")
    axes.autoscale_view()
    if not axes.yaxis_inverted():
        axes.invert_yaxis()
    if title:
        axes.set_title(title, fontsize=9)
    if paths(records):
        axes.legend(fontsize=7, loc="best")


def trajectory_figure(records, world, title=None, size=(5.0, 5.0)):
    figure = matplotlib_figure(size)
    if figure is None:
        return None
    draw_trajectories(figure.add_subplot(), records, world, title)
    figure.tight_layout()
    return figure


def summary_figure(program, columns, rows):
    """One box plot per column (a measure or a score) of a program's rows,
    every value shown as a point; None without matplotlib or values."""
    columns = [c for c in columns if any(r.get(c) is not None for r in rows)]
    if not columns:
        return None
    figure = matplotlib_figure((2.4 * len(columns) + 0.6, 3.0))
    if figure is None:
        return None
    for i, column in enumerate(columns):
        axes = figure.add_subplot(1, len(columns), i + 1)
        values = [float(r[column]) for r in rows if r.get(column) is not None]
        axes.boxplot(values, widths=0.5)
        axes.plot([1 + 0.08 * ((j % 5) - 2) for j in range(len(values))], values, "o", markersize=3, alpha=0.6)
        axes.set_title(column, fontsize=9)
        axes.set_xticks([])
    figure.suptitle(program, fontsize=10)
    figure.tight_layout()
    return figure


def svg_text(figure):
    """The figure as an inline <svg> element (no XML prolog, fonts as paths)."""
    buffer = io.StringIO()
    figure.savefig(buffer, format="svg", metadata={"Date": None})
    text = buffer.getvalue()
    return text[text.index("<svg"):]


def read_run(command, recording, world_path):
    """The records of ``recording`` and the World of ``world_path``; None
    after one error line of ``python3 -m arena COMMAND``."""
    try:
        return read_recording(recording), read_world(world_path)
    except RecordingError as error:
        message = str(error)
    except ValueError as error:
        message = f"{world_path}: {error}"
    except OSError as error:
        message = f"{error.filename}: {error.strerror}"
    print(f"python3 -m arena {command}: {message}", file=sys.stderr)
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m arena plot", description="Draws the trajectory picture of a recording (arenasrv --record)."
    )
    parser.add_argument("recording")
    parser.add_argument("--world", help="the world file the run ran in")
    parser.add_argument("-o", "--output", required=True, help="run.svg or run.png")
    args = parser.parse_args(argv)
    if not args.output.endswith((".svg", ".png")):
        parser.error("-o: expected a file name ending in .svg or .png")
    run = read_run("plot", args.recording, args.world)
    if run is None:
        return 1
    records, world = run
    figure = trajectory_figure(records, world, title=args.recording, size=(7.0, 7.0))
    if figure is None:
        print("python3 -m arena plot: needs matplotlib (Debian: python3-matplotlib)", file=sys.stderr)
        return 1
    try:
        figure.savefig(args.output, dpi=120, metadata={"Date": None} if args.output.endswith(".svg") else None)
    except OSError as error:
        print(f"python3 -m arena plot: cannot write {args.output}: {error.strerror or error}", file=sys.stderr)
        return 1
    return 0
