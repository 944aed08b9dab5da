#!/usr/bin/env bash
# Benchmark: 100 browsers (WebSocket clients) watching 1,000 robots through
# arenaweb, on loopback. One run measures two phases of 30 s side by side:
# arenaweb with no browser, then with the clients; for each, the server's
# simulation period and the CPU shares of arenasrv and arenaweb. Usage:
#   scripts/bench-web.sh [ROBOTS] [CLIENTS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-perf}
robots=${1:-1000}
clients=${2:-100}
seconds=${3:-30}

bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DARENA_BUILD_VIEWER=OFF
cmake --build "$build" -j"${JOBS:-6}" --target arenasrv arenaweb arenawebload >/dev/null

# shellcheck source=scripts/serverlib.sh
. scripts/serverlib.sh
make_work
start_arenasrv "$build/server/arenasrv" "$work"
start_arenaweb "$build/web/arenaweb" "$work" "$viewer_port"

"$build/bench/arenawebload" --robot-port "$robot_port" --http-port "$http_port" \
    --server-pid "$server_pid" --web-pid "$web_pid" --robots "$robots" --clients "$clients" \
    --seconds "$seconds"
echo a >&9
