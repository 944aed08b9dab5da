#!/usr/bin/env bash
# Makes docs/viewer.png: the real viewer window under Xvfb, drawing the robots
# that a tiny client places and drives on a real arenasrv ("Memory on" ticked,
# so each robot leaves its trail). Needs xvfb (scripts/deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-viewer}
out=${1:-docs/viewer.png}

bash scripts/configure.sh "$build"
cmake --build "$build" -j"$(nproc)" --target arenasrv viewer_snapshot >/dev/null

# shellcheck source=scripts/serverlib.sh
. scripts/serverlib.sh
make_work
start_arenasrv "$build/server/arenasrv" "$work"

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
