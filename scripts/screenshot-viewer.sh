#!/usr/bin/env bash
# Makes docs/viewer.png: the real viewer window under Xvfb, drawing the robots
# that a tiny client places and drives on a real arenasrv ("Memory on" ticked,
# so each robot leaves its trail). Needs xvfb (scripts/deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-viewer}
out=${1:-docs/viewer.png}

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target arenasrv viewer_snapshot >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    [[ -n ${KEEP_WORK:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# A port nothing listens on yet.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}
robot_port=$(free_port)
viewer_port=$(free_port)
while [[ $viewer_port == "$robot_port" ]]; do viewer_port=$(free_port); done

mkfifo "$work/input"
server=$(realpath "$build/server/arenasrv")
(cd "$work" && exec "$server" --robot-port "$robot_port" \
    --viewer-port "$viewer_port" <"$work/input" >"$work/server.out" 2>&1) &
server_pid=$!
exec 9>"$work/input"  # the server's standard input stays open until the end
# Ready once both listeners wait; a probe connection would take robot id 0.
for _ in $(seq 200); do
    (($(grep -c "Cekam na nove spojeni" "$work/server.out" || true) >= 2)) && break
    sleep 0.05
done

# One request: command, line feed, argument, NUL; the reply of a setter is "1".
request() {
    local fd=$1 reply
    printf '%s\n%s\0' "$2" "$3" >&"$fd"
    IFS= read -r -t 5 -N 1 -u "$fd" reply
}

# name red green blue x y heading left-motor right-motor
robots=(
    "Velotar 220 40 40 -25 -20 0.3 40 32"
    "Bystrik 40 160 60 10 -28 1.9 36 44"
    "Klikar 40 90 220 30 5 3.4 30 30"
    "Zuzka 230 170 0 -20 15 -0.8 44 28"
)
fds=()
for robot in "${robots[@]}"; do
    read -r name red green blue x y heading left right <<<"$robot"
    exec {fd}<>"/dev/tcp/127.0.0.1/$robot_port"
    fds+=("$fd")
    request "$fd" connect "$name"
    request "$fd" Rcolor "$red"
    request "$fd" Gcolor "$green"
    request "$fd" Bcolor "$blue"
    request "$fd" positionX "$x"
    request "$fd" positionY "$y"
    request "$fd" rotation "$heading"
done
for i in "${!robots[@]}"; do
    read -r _ _ _ _ _ _ _ left right <<<"${robots[$i]}"
    request "${fds[$i]}" setLeftMotor "$left"
    request "${fds[$i]}" setRightMotor "$right"
done

mkdir -p "$(dirname "$out")"
out=$(realpath "$out")
snapshot=$(realpath "$build/tests/viewer/viewer_snapshot")
cd "$work"  # the viewer's "data.txt" goes there
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$snapshot" --port "$viewer_port" --robots "${#robots[@]}" --out "$out"
echo a >&9
echo "Wrote $out"
