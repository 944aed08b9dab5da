#!/usr/bin/env bash
# The README's "First steps" as a script: its keydrive commands, as printed
# there (plus the port of a server of the script's own), under an Xvfb of the
# script's own, with keys pressed by xdotool. One press of Up moves exactly one
# robot; F3 then hands the arrows to the other one.
#   first_steps.sh BUILD_DIR README
set -euo pipefail
build=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() { echo "first steps: $*" >&2; for f in *.out *.err; do echo "== $f" >&2; tail -c 600 "$f" >&2; done; exit 1; }

# The keydrive lines of the section, without their comments.
mapfile -t commands < <(sed -n '/^## First steps/,/^## /p' "$readme" |
    sed -n 's/^build\/client\/keydrive \([^#]*\).*$/\1/p')
[[ ${#commands[@]} -eq 2 ]] || fail "expected two keydrive commands in First steps, found ${#commands[@]}"

Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp 5>display.txt 2>xvfb.err &
pids+=($!)
for _ in $(seq 200); do [[ -s display.txt ]] && break; sleep 0.05; done
[[ -s display.txt ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 display.txt)

mkfifo console
"$build/server/arenasrv" --robot-port 0 --viewer-port 0 <console >server.out 2>server.err &
pids+=($!)
exec 3>console
ports=""
for _ in $(seq 200); do
    ports=$(sed -n 's/^arenasrv: robots on port \([0-9]*\), viewers on port \([0-9]*\)$/\1 \2/p' server.out)
    [[ -n $ports ]] && break
    sleep 0.05
done
[[ -n $ports ]] || fail "the server did not start"
read -r robotPort viewerPort <<<"$ports"

# Registered one after the other, so that the first is robot 0.
for i in 0 1; do
    read -ra flags <<<"${commands[$i]}"
    "$build/client/keydrive" "${flags[@]}" --port "$robotPort" </dev/null >"k$i.out" 2>"k$i.err" &
    pids+=($!)
    for _ in $(seq 200); do grep -q "Program is running" "k$i.out" && break; sleep 0.05; done
done

# "ID X Y" for each robot of one whole snapshot of the viewer stream.
places() {
    /usr/bin/python3 - "$viewerPort" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
data, deadline = b"", time.time() + 5
while time.time() < deadline:
    data += s.recv(65536)
    records = data.split(b"$")
    # Ids ascend within a snapshot: a whole one lies between two falls.
    ids = [int(r.split(b";")[0]) for r in records[:-1] if r.strip(b";\r\n")]
    starts = [i for i in range(1, len(ids)) if ids[i] <= ids[i - 1]]
    if len(starts) >= 2:
        for r in records[starts[0]:starts[1]]:
            f = r.split(b";")
            print(int(f[0]), float(f[4]), float(f[5]))
        break
PY
}
# Waits until the robots rest (two looks 0.5 s apart agree), then prints them.
resting() {
    local before now
    before=$(places)
    for _ in $(seq 40); do
        sleep 0.5
        now=$(places)
        [[ $now == "$before" && $(wc -l <<<"$now") -eq 2 ]] && { echo "$now"; return; }
        before=$now
    done
    fail "the robots do not come to rest: $now"
}
# Which robots moved more than 0.5 between two place lists, and how far.
moved() {
    paste -d' ' <(echo "$1") <(echo "$2") |
        awk '{ d = sqrt(($5 - $2) ^ 2 + ($6 - $3) ^ 2); if (d > 0.5) printf "%d %.2f\n", $1, d }'
}

start=$(resting)
xdotool keydown Up sleep 0.25 keyup Up
afterUp=$(resting)
first=$(moved "$start" "$afterUp")
[[ $(wc -l <<<"$first") -eq 1 && -n $first ]] || fail "Up moved these robots (id distance): '$first'"
echo "first steps: Up held 0.25 s moved robot ${first% *} by ${first#* } units"

xdotool keydown F3 sleep 0.2 keyup F3 sleep 0.2 keydown Up sleep 0.25 keyup Up
afterF3=$(resting)
second=$(moved "$afterUp" "$afterF3")
[[ $(wc -l <<<"$second") -eq 1 && -n $second && ${second% *} != "${first% *}" ]] ||
    fail "after F3, Up moved these robots: '$second' (first it was '$first')"
echo "first steps: after F3, Up moved robot ${second% *} by ${second#* } units"

for f in k0.err k1.err; do [[ ! -s $f ]] || fail "$f is not empty"; done
