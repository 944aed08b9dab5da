# shellcheck shell=bash disable=SC2034 # the port and pid variables are for the caller
# Sourced by the scripts that run a real arenasrv (and arenaweb) on ports the
# system picks.

# make_work: sets `work` to a new temporary folder and `pids` to an empty list
# of processes; on exit those processes are killed and the folder is removed
# (kept, and named, when KEEP_WORK is set).
make_work() {
    work=$(mktemp -d)
    pids=()
    trap remove_work EXIT
}
remove_work() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [[ -n ${KEEP_WORK:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
}

# start_arenasrv SERVER DIR: starts SERVER in DIR on ports picked by the
# system, its standard input the fifo DIR/input, which descriptor 9 keeps
# open until the caller writes "a" to it. Returns once both listeners wait,
# with server_pid, robot_port and viewer_port set.
start_arenasrv() {
    local server dir=$2 ports
    server=$(realpath "$1")
    mkfifo "$dir/input"
    (cd "$dir" && exec "$server" --robot-port 0 --viewer-port 0 \
        <"$dir/input" >"$dir/server.out" 2>&1) &
    server_pid=$!
    pids+=("$server_pid")
    exec 9>"$dir/input"
    for _ in $(seq 200); do
        (($(grep -c -e "Cekam na nove spojeni" -e "arenasrv: waiting for a connection" \
            "$dir/server.out" || true) >= 2)) && break
        sleep 0.05
    done
    # "arenasrv: robots on port N, viewers on port M"
    ports=$(sed -n 's/^arenasrv: robots on port \([0-9]*\), viewers on port \([0-9]*\)$/\1 \2/p' \
        "$dir/server.out")
    read -r robot_port viewer_port <<<"$ports"
}

# start_arenaweb ARENAWEB DIR VIEWER_PORT: starts ARENAWEB watching the
# server's viewer port with its page on a port picked by the system. Returns
# once it serves the page, with web_pid and http_port set.
start_arenaweb() {
    local dir=$2
    "$1" --port "$3" --http-port 0 >"$dir/web.out" 2>&1 &
    web_pid=$!
    pids+=("$web_pid")
    for _ in $(seq 200); do
        grep -q "page on port" "$dir/web.out" && break
        sleep 0.05
    done
    # "arenaweb: page on port N", and in English more after N
    http_port=$(sed -n 's/^arenaweb: page on port \([0-9]*\).*/\1/p' "$dir/web.out")
}
