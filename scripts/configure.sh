#!/usr/bin/env bash
# Configures one build folder with every build option set, so that the scripts
# that share a folder (run.sh and test.sh share build/) leave it the same
# whichever ran last: CMake keeps a cached option until it is set again.
#   scripts/configure.sh [DIR] [-DOPTION=VALUE ...]
# DIR defaults to build. Options given after it override the defaults below.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG" \
    -DCMAKE_CXX_FLAGS= \
    -DARENA_BUILD_VIEWER=ON \
    -DARENA_BUILD_WEB=ON \
    -DARENA_BUILD_TESTS=ON \
    -DARENA_BUILD_BENCH=ON \
    -DARENA_BUILD_FUZZ=OFF \
    -DARENA_BUILD_PYTHON=ON \
    -DARENA_SANITIZE= \
    "$@" >/dev/null
