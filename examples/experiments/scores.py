"""Score hooks for the example experiments, called by python3 -m arena batch
as score(run, records) -> dict of name to number."""

import math

PARKING = 1000000.0


def coverage(run, records):
    """cells: how many cells of 1 x 1 unit the robots visited together;
    alive: the share of the run's robots not eliminated; spread: the mean
    distance of the final places from the centre of the room."""
    cells = {(math.floor(r.x), math.floor(r.y)) for r in records if r.x != PARKING}
    robots = run["robots"]
    alive = sum(1 for r in robots if r["alive"]) / len(robots) if robots else 0.0
    finals = [(r["final_x"], r["final_y"]) for r in robots if r["final_x"] is not None]
    spread = sum(math.hypot(x, y) for x, y in finals) / len(finals) if finals else 0.0
    return {"cells": len(cells), "alive": alive, "spread": spread}
