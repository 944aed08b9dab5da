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

cmake -S . -B "$build" -DARENA_BUILD_VIEWER=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target arenasrv arenaweb arenawebload >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/console"
server=$(realpath "$build/server/arenasrv")
(cd "$work" && exec "$server" --robot-port 0 --viewer-port 0 \
    <"$work/console" >"$work/server.out" 2>&1) &
pids+=($!)
server_pid=$!
exec 9>"$work/console" # the server's console stays open until the end
for _ in $(seq 200); do
    (($(grep -c "Cekam na nove spojeni" "$work/server.out" || true) >= 2)) && break
    sleep 0.05
done
# "arenasrv: robots on port N, viewers on port M"
ports=$(sed -n 's/^arenasrv: robots on port \([0-9]*\), viewers on port \([0-9]*\)$/\1 \2/p' \
    "$work/server.out")
read -r robot_port viewer_port <<<"$ports"

"$build/web/arenaweb" --port "$viewer_port" --http-port 0 >"$work/web.out" 2>&1 &
pids+=($!)
web_pid=$!
for _ in $(seq 200); do
    grep -q "page on port" "$work/web.out" && break
    sleep 0.05
done
http_port=$(sed -n 's/^arenaweb: page on port //p' "$work/web.out")

"$build/bench/arenawebload" --robot-port "$robot_port" --http-port "$http_port" \
    --server-pid "$server_pid" --web-pid "$web_pid" --robots "$robots" --clients "$clients" \
    --seconds "$seconds"
echo a >&9
