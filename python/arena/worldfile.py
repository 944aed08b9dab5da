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
        self.boundary = tuple(data["boundary"]) if "boundary" in data else None
        self.walls = [tuple(w) for w in data.get("walls", [])]
        self.circles = [tuple(c) for c in data.get("circles", [])]
        self.boxes = [tuple(b) for b in data.get("boxes", [])]
        self.starts = {str(k): tuple(v) for k, v in data.get("starts", {}).items()}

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


def _segment_distance(px, py, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / length2))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def parse_world(text):
    """A World from a world file's text. Raises ValueError for text that is
    not a JSON object."""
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
