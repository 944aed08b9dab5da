"""The package's compiled part, _arenasim, built by the tree's own CMake
target (arena_sim_module) with the tree's flags, so that pip and the build
tree make the same module. Everything else is in pyproject.toml."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TREE = Path(__file__).resolve().parent.parent


class CMakeTarget(build_ext):
    """Configures the tree (the simulation and its module only) and builds the target."""

    def build_extension(self, ext):
        if not (TREE / "CMakeLists.txt").is_file():
            raise RuntimeError(f"the arena source tree is needed to build {ext.name}: no {TREE / 'CMakeLists.txt'}")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(TREE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DARENA_BUILD_TESTS=OFF", "-DARENA_BUILD_BENCH=OFF",
            "-DARENA_BUILD_VIEWER=OFF", "-DARENA_BUILD_WEB=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        jobs = os.environ.get("ARENA_JOBS", "4")
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "arena_sim_module", "-j", jobs], check=True)
        built = sorted((build / "python").glob("_arenasim*"))
        if not built:
            raise RuntimeError(f"the CMake target arena_sim_module wrote no module into {build / 'python'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("_arenasim", sources=[])], cmdclass={"build_ext": CMakeTarget})
