#!/usr/bin/env bash
# The viewer under load: N robots at full power in rows 3 units apart on a real
# arenasrv on loopback, the real viewer window under Xvfb listening to it. For
# each N and each viewer build it prints the viewer's CPU and that of its X
# server (from /proc, as a share of one core), the server's send queue to the viewer (from ss, largest
# and median over the run, also in snapshots), the bytes per second of
# data.txt, and the latency of a click on "Memory on" (bench/viewerprobe.cpp).
#
#   scripts/viewer-bench.sh [BUILD [BASE_BUILD]]
# BUILD holds this tree's build (default build); BASE_BUILD an earlier tree's
# build with its viewerprobe (optional, for side-by-side figures).
# ROBOTS="1000 2000", SECONDS_PER_RUN=12 and MOTION=straight (both motors at
# 127) or spin (127 and -127: the robots stay in view) may be set in the
# environment.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
base=${2:+$(realpath "$2")}
robots=${ROBOTS:-1000 2000}
seconds=${SECONDS_PER_RUN:-12}
hz=$(getconf CLK_TCK)

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# run LABEL SERVER PROBE N [FLAGS...]
run() {
    local label=$1 server=$2 probe=$3 n=$4
    shift 4
    local dir="$work/$label-$n"
    mkdir -p "$dir"
    local robot_port viewer_port server_pid attempt
    for attempt in 1 2 3 4 5; do
        robot_port=$(free_port)
        viewer_port=$(free_port)
        while [[ $viewer_port == "$robot_port" ]]; do viewer_port=$(free_port); done
        rm -f "$dir/input"
        mkfifo "$dir/input"
        (cd "$dir" && exec "$server" --robot-port "$robot_port" --viewer-port "$viewer_port" \
            <"$dir/input" >"$dir/server.out" 2>&1) &
        server_pid=$!
        pids+=("$server_pid")
        exec 8>"$dir/input"
        for _ in $(seq 200); do
            (($(grep -c -e "Cekam na nove spojeni" -e "arenasrv: waiting for a connection" \
                "$dir/server.out" || true) >= 2)) && break
            sleep 0.05
        done
        # A port taken meanwhile by another program: try two others.
        grep -q "Problém" "$dir/server.out" || break
        exec 8>&-
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    done
    mkfifo "$dir/drive"
    /usr/bin/python3 scripts/viewer-drive.py "$robot_port" "$viewer_port" "$n" "${MOTION:-straight}" \
        <"$dir/drive" >"$dir/drive.out" &
    local drive_pid=$!
    pids+=("$drive_pid")
    exec 7>"$dir/drive"
    for _ in $(seq 1200); do
        grep -q snapshot "$dir/drive.out" 2>/dev/null && break
        sleep 0.05
    done
    local snapshot
    snapshot=$(awk '/snapshot/ {print $2}' "$dir/drive.out")

    (cd "$dir" && exec xvfb-run -a -s "-screen 0 1280x1024x24" \
        sh -c 'echo $$ >probe.pid; exec "$0" "$@"' "$probe" --port "$viewer_port" \
        --seconds "$seconds" "$@" >"$dir/probe.out" 2>&1) &
    local xvfb_pid=$!
    for _ in $(seq 200); do [[ -s $dir/probe.pid ]] && break; sleep 0.05; done
    local probe_pid x_pid
    probe_pid=$(cat "$dir/probe.pid")
    x_pid=$(pgrep -P "$xvfb_pid" Xvfb | head -1)
    sleep 3 # the window is up and the view has caught up (or not)
    local t0 c0 x0 l0 queues=()
    t0=$(date +%s.%N)
    c0=$(cpu_ticks "$probe_pid")
    x0=$(cpu_ticks "$x_pid")
    l0=$(stat -c %s "$dir/data.txt" 2>/dev/null || echo 0)
    for _ in $(seq $(((seconds - 5) * 2))); do
        queues+=("$(ss -tnH state established "( sport = :$viewer_port )" |
            awk '{s += $2} END {print s + 0}')")
        sleep 0.5
    done
    local t1 c1 x1 l1
    t1=$(date +%s.%N)
    c1=$(cpu_ticks "$probe_pid")
    x1=$(cpu_ticks "$x_pid")
    l1=$(stat -c %s "$dir/data.txt" 2>/dev/null || echo 0)
    wait "$xvfb_pid" || true
    local sorted
    sorted=$(printf '%s\n' "${queues[@]}" | sort -n)
    local largest median
    largest=$(tail -1 <<<"$sorted")
    median=$(sed -n "$(((${#queues[@]} + 1) / 2))p" <<<"$sorted")
    awk -v label="$label" -v n="$n" -v c="$((c1 - c0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
        -v big="$largest" -v med="$median" -v snap="$snapshot" -v l="$((l1 - l0))" \
        -v probe="$(tail -1 "$dir/probe.out")" 'BEGIN {
        wall = t1 - t0
        printf "%-12s robots %5d  cpu %5.1f %% (X server %5.1f %%)  send queue largest %8d B (%.2f snapshots), median %8d B  data.txt %8.1f kB/s  %s\n",
            label, n, 100 * c / hz / wall, 100 * x / hz / wall, big, big / snap, med, l / wall / 1000, probe
    }'
    exec 7>&- 8>&-
    kill "$drive_pid" "$server_pid" 2>/dev/null || true
    wait "$drive_pid" "$server_pid" 2>/dev/null || true
}

echo "cores: $(nproc); motion ${MOTION:-straight}; snapshot bytes measured per run"
for n in $robots; do
    if [[ -n $base ]]; then
        run before "$base/server/arenasrv" "$base/bench/viewerprobe" "$n"
    fi
    run after-log "$build/server/arenasrv" "$build/bench/viewerprobe" "$n"
    run after-nolog "$build/server/arenasrv" "$build/bench/viewerprobe" "$n" --no-log
done
