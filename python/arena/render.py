"""python3 -m arena render RECORDING [--world FILE] [--fps 20] -o run.mp4|run.gif

A video of a recording, one frame per recorded frame, drawn as the viewers
draw with their true-size option (a robot a disc of radius 0.5 in its colour
with a heading line, y growing downward, the world's walls grey) in the
viewers' 1008 x 720 bitmap, and encoded by ffmpeg (Debian's ffmpeg). A
progress bar on standard error counts the frames."""

import argparse
import math
import shutil
import subprocess
import sys

from .batchresults import PARKING
from .plot import draw_world, matplotlib_figure, read_run
from .recording import frames
from .worldfile import BODY_RADIUS

WIDTH, HEIGHT = 1008, 720
PROGRAM = "python3 -m arena render"


def _extent(records, world):
    """The drawn rectangle: the world's boundary, else every place the
    robots took, with a margin, widened to the bitmap's shape."""
    if world.boundary:
        x0, y0, x1, y1 = world.boundary
    else:
        places = [(r.x, r.y) for r in records if not (r.x == PARKING and r.y == PARKING)]
        if not places:
            places = [(0.0, 0.0)]
        x0, x1 = min(p[0] for p in places), max(p[0] for p in places)
        y0, y1 = min(p[1] for p in places), max(p[1] for p in places)
    x0, y0, x1, y1 = x0 - 1.5, y0 - 1.5, x1 + 1.5, y1 + 1.5
    width, height = x1 - x0, y1 - y0
    aspect = WIDTH / HEIGHT
    if width / height < aspect:
        grow = (height * aspect - width) / 2
        x0, x1 = x0 - grow, x1 + grow
    else:
        grow = (width / aspect - height) / 2
        y0, y1 = y0 - grow, y1 + grow
    return x0, y0, x1, y1


def _colour(record):
    """The playback's colour: red and green from the shades, blue 255."""
    def component(value):
        return min(255, max(0, value)) / 255.0

    return (component(record.red), component(record.green), 1.0)


def frame_images(records, world):
    """Each frame's picture as RGBA bytes of WIDTH x HEIGHT pixels."""
    from matplotlib.patches import Circle

    figure = matplotlib_figure((WIDTH / 100, HEIGHT / 100))
    figure.set_dpi(100)
    axes = figure.add_axes((0, 0, 1, 1))
    axes.set_axis_off()
    x0, y0, x1, y1 = _extent(records, world)
    axes.set_xlim(x0, x1)
    axes.set_ylim(y1, y0)
    draw_world(axes, world)
    label = axes.text(0.01, 0.99, "", transform=axes.transAxes, va="top", fontsize=10)
    bodies = {}
    for frame in frames(records):
        shown = set()
        for record in frame:
            if record.x == PARKING and record.y == PARKING:
                continue
            if record.id not in bodies:
                disc = Circle((0, 0), BODY_RADIUS, edgecolor="black", linewidth=0.8, zorder=3)
                axes.add_patch(disc)
                (line,) = axes.plot([], [], color="black", linewidth=0.8, zorder=4)
                bodies[record.id] = (disc, line)
            disc, line = bodies[record.id]
            disc.center = (record.x, record.y)
            disc.set_facecolor(_colour(record))
            line.set_data([record.x, record.x + math.cos(record.heading)],
                          [record.y, record.y + math.sin(record.heading)])
            shown.add(record.id)
        for robot, (disc, line) in bodies.items():
            disc.set_visible(robot in shown)
            line.set_visible(robot in shown)
        label.set_text(f"tick {frame[0].tick}")
        figure.canvas.draw()
        yield bytes(figure.canvas.buffer_rgba())


def encoder_command(output, fps):
    command = ["ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
               "-s", f"{WIDTH}x{HEIGHT}", "-r", str(fps), "-i", "-"]
    if output.endswith(".gif"):
        command += ["-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"]
    else:
        command += ["-c:v", "libx264", "-pix_fmt", "yuv420p"]
    return command + [output]


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description="Makes a video of a recording with ffmpeg.")
    parser.add_argument("recording")
    parser.add_argument("--world", help="the world file the run ran in")
    parser.add_argument("--fps", type=int, default=20, help="frames per second (default 20: real time)")
    parser.add_argument("-o", "--output", required=True, help="run.mp4 or run.gif")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if not args.output.endswith((".mp4", ".gif")):
        parser.error("-o: expected a file name ending in .mp4 or .gif")
    if not 1 <= args.fps <= 120:
        parser.error("--fps: expected a whole number from 1 to 120")
    run = read_run("render", args.recording, args.world)
    if run is None:
        return 1
    records, world = run
    if matplotlib_figure((1, 1)) is None:
        print(f"{PROGRAM}: needs matplotlib (Debian: python3-matplotlib)", file=sys.stderr)
        return 1
    if shutil.which("ffmpeg") is None:
        print(f"{PROGRAM}: needs ffmpeg (Debian: ffmpeg)", file=sys.stderr)
        return 1
    count = len(frames(records))
    bar = None
    if not args.no_progress:
        try:
            from tqdm import tqdm

            bar = tqdm(total=count, file=sys.stderr, unit="frame")
        except ImportError:
            pass
    encoder = subprocess.Popen(encoder_command(args.output, args.fps), stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        for image in frame_images(records, world):
            encoder.stdin.write(image)
            if bar is not None:
                bar.update(1)
        encoder.stdin.close()
    except BrokenPipeError:
        pass
    finally:
        if bar is not None:
            bar.close()
    errors = encoder.stderr.read().decode("utf-8", "replace").strip()
    if encoder.wait() != 0:
        last = errors.splitlines()[-1] if errors else f"exit code {encoder.returncode}"
        print(f"{PROGRAM}: ffmpeg: {last}", file=sys.stderr)
        return 1
    return 0
