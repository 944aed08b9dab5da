"""The shapes of a world file (docs/world.md), for drawing a run and for
placing robots clear of walls. The server reads and checks world files; this
reader takes only what a picture needs and trusts the rest to the server."""

import json
import math

# A robot's body is a disc of this radius about its reference point.
BODY_RADIUS = 0.5


class World:
    """Segments (boundary sides and walls, as (x1, y1, x2, y2)), circles
    (x, y, r), boxes (xmin, ymin, xmax, ymax), the boundary or None, and the
    start places by key."""

    def __init__(self, data=None):
        data = data or {}
        self.boundary = _numbers(data["boundary"], 4, "$.boundary") if "boundary" in data else None
        self.walls = [_numbers(w, 4, f"$.walls[{i}]") for i, w in enumerate(_array(data, "walls"))]
        self.circles = [_numbers(c, 3, f"$.circles[{i}]") for i, c in enumerate(_array(data, "circles"))]
        self.boxes = [_numbers(b, 4, f"$.boxes[{i}]") for i, b in enumerate(_array(data, "boxes"))]
        starts = data.get("starts", {})
        if not isinstance(starts, dict):
            raise ValueError("$.starts: expected an object")
        self.starts = {str(k): _numbers(v, 3, f"$.starts.{k}") for k, v in starts.items()}

    @property
    def segments(self):
        """Walls and the boundary's four sides."""
        segments = list(self.walls)
        if self.boundary:
            x0, y0, x1, y1 = self.boundary
            segments += [(x0, y0, x1, y0), (x1, y0, x1, y1), (x1, y1, x0, y1), (x0, y1, x0, y0)]
        return segments

    def clearance(self, x, y):
        """Distance from (x, y) to the nearest wall, side or obstacle; negative
        inside a circle or a box; infinity in an empty world."""
        best = math.inf
        for x1, y1, x2, y2 in self.segments:
            best = min(best, _segment_distance(x, y, x1, y1, x2, y2))
        for cx, cy, r in self.circles:
            best = min(best, math.hypot(x - cx, y - cy) - r)
        for x0, y0, x1, y1 in self.boxes:
            dx = max(x0 - x, 0.0, x - x1)
            dy = max(y0 - y, 0.0, y - y1)
            inside = dx == 0 and dy == 0
            best = min(best, -min(x - x0, x1 - x, y - y0, y1 - y) if inside else math.hypot(dx, dy))
        return best


def _array(data, key):
    value = data.get(key, [])
    if not isinstance(value, list):
        raise ValueError(f"$.{key}: expected an array")
    return value


def _numbers(value, count, path):
    """``count`` numbers as floats; ValueError naming ``path`` otherwise."""
    if (
        not isinstance(value, list)
        or len(value) != count
        or not all(type(n) in (int, float) and math.isfinite(n) for n in value)
    ):
        raise ValueError(f"{path}: expected an array of {count} numbers")
    return tuple(float(n) for n in value)


def _segment_distance(px, py, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / length2))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def parse_world(text):
    """A World from a world file's text. Raises ValueError for text that is
    not a JSON object or shapes that are not arrays of numbers (the server's
    reader checks the rest)."""
    data = json.loads(text)
    if not isinstance(data, dict):
        raise ValueError("a world file is one JSON object")
    return World(data)


def read_world(path):
    """The World of the file at ``path``, or an empty one for None."""
    if path is None:
        return World()
    with open(path, encoding="utf-8") as file:
        return parse_world(file.read())
