#!/usr/bin/env bash
# Builds everything into build/ and starts the simulation server in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARENA_BUILD_TESTS=OFF -DARENA_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/server/arenasrv "$@"
