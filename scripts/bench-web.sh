#!/usr/bin/env bash
# Benchmark: 100 browsers (WebSocket clients) watching 1,000 robots through
# arenaweb, on loopback. One run measures two phases of 30 s side by side:
# arenaweb with no browser, then with the clients; for each, the server's
# simulation period and the CPU shares of arenasrv and arenaweb. Usage:
#   scripts/bench-web.sh [ROBOTS] [CLIENTS] [SECONDS]
# With "hostile" first, arenaweb runs with a soft open-files limit of 1,024
# (which it raises) under bench/arenaweb_hostile.py: 1,100 slow-header
# connections, 1,000 stalled WebSocket clients, 20 reading browsers and one
# new page request a second, for SECONDS (default 60):
#   scripts/bench-web.sh hostile [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-perf}
hostile=false
if [[ ${1:-} == hostile ]]; then
    hostile=true
    seconds=${2:-60}
else
    robots=${1:-1000}
    clients=${2:-100}
    seconds=${3:-30}
fi

bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DARENA_BUILD_VIEWER=OFF
cmake --build "$build" -j"${JOBS:-6}" --target arenasrv arenaweb arenawebload >/dev/null

# shellcheck source=scripts/serverlib.sh
. scripts/serverlib.sh
make_work
start_arenasrv "$build/server/arenasrv" "$work"
if $hostile; then
    # The usual soft limit, which arenaweb raises; the crowd needs more.
    ulimit -Sn 1024
    start_arenaweb "$build/web/arenaweb" "$work" "$viewer_port"
    /usr/bin/python3 bench/arenaweb_hostile.py --http-port "$http_port" \
        --robot-port "$robot_port" --web-pid "$web_pid" --seconds "$seconds"
else
    start_arenaweb "$build/web/arenaweb" "$work" "$viewer_port"
    "$build/bench/arenawebload" --robot-port "$robot_port" --http-port "$http_port" \
        --server-pid "$server_pid" --web-pid "$web_pid" --robots "$robots" --clients "$clients" \
        --seconds "$seconds"
fi
echo a >&9
