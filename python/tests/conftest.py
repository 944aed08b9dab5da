import os
import sys

# The package and the test helpers import from the source tree, whatever the
# working directory of the run.
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))
sys.path.insert(0, here)
