"""The stand-in spaces used without gymnasium, with numpy and without it."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

from arena import spaces

PYTHON = Path(__file__).resolve().parents[1]

# Run in a fresh interpreter where gymnasium (and, when asked, numpy) cannot be imported.
CHECK = """
import json, math, sys
for name in sys.argv[1:]:
    sys.modules[name] = None
from arena import spaces
obs = spaces.box(-math.inf, math.inf, (2, 3), "float32")
act = spaces.box(-127, 127, (2, 2), "int32")
act.seed(4)
samples = [act.sample() for _ in range(200)]
flat = [v for s in samples for row in s for v in row]
print(json.dumps({
    "kind": type(obs).__name__,
    "shape": list(obs.shape),
    "dtype": str(obs.dtype), "dtype_is_text": isinstance(act.dtype, str),
    "bounds": [int(min(flat)), int(max(flat))],
    "all_int": all(isinstance(v, int) for v in flat) if isinstance(act.dtype, str) else True,
    "contains_samples": all(act.contains(s) for s in samples),
    "obs_contains_sample": obs.contains(obs.sample()),
    "refuses": [act.contains(c) for c in ([[0, 0]], [[0, 0], [0, 128]], [[0, 0.5], [0, 0]])],
}))
"""


@pytest.mark.parametrize("blocked", [["gymnasium"], ["gymnasium", "numpy"]], ids=["numpy", "no numpy"])
def test_the_stand_in_has_shape_dtype_bounds_sample_and_contains(blocked):
    out = subprocess.run(
        [sys.executable, "-c", CHECK, *blocked],
        capture_output=True,
        text=True,
        env={"PYTHONPATH": str(PYTHON)},
    )
    assert out.returncode == 0, out.stderr
    got = json.loads(out.stdout)
    assert got["kind"] == "Box" and got["shape"] == [2, 3]
    assert got["dtype"] == "float32"
    assert got["dtype_is_text"] == ("numpy" in blocked)
    # Integers from both ends of the range, never beyond it.
    assert got["bounds"] == [-127, 127] and got["all_int"]
    assert got["contains_samples"] and got["obs_contains_sample"]
    assert got["refuses"] == [False, False, False]


def test_with_numpy_the_bounds_are_arrays_of_the_shape():
    np = pytest.importorskip("numpy")
    box = spaces.Box(-1.0, 2.0, (3,), "float32")
    assert box.dtype == np.dtype("float32")
    assert box.low.tolist() == [-1.0] * 3 and box.high.shape == (3,)
    assert box.contains(np.array([0, 1, 2], dtype=np.float32))
    assert not box.contains(np.array([0, 1, 2.5], dtype=np.float32))
    assert spaces.batch(box, 4).shape == (4, 3)
