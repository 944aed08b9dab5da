#!/usr/bin/env bash
# Builds everything into build/ and starts the simulation server in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Every option is set again (the test command turns tests and benchmarks back
# on), so either command may run first in one clone.
bash scripts/configure.sh build -DARENA_BUILD_TESTS=OFF -DARENA_BUILD_BENCH=OFF
[[ -z ${ARENA_CONFIGURE_ONLY:-} ]] || exit 0
cmake --build build -j"$(nproc)"
exec build/server/arenasrv "$@"
