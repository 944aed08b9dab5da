#!/usr/bin/env bash
# A whole lockstep experiment, headless: a server that only ticks when both
# controllers ask for it, two approach controllers facing each other 10 units
# apart, a recording of every tick, then one line with the result.
#
#   examples/approach-batch.sh [BUILD_DIR] [TICKS]     (default build, 4000)
#
# Prints: "approach: A stopped at tick T, B at tick U, 2.20 apart; recording
# approach-run.txt (N lines)". The same line, and byte-identical recording and
# animation script, on every run.
set -euo pipefail

build=${1:-build}
ticks=${2:-4000}
server=$build/server/arenasrv
controller=$build/examples/approach
for program in "$server" "$controller"; do
    [[ -x $program ]] || { echo "approach-batch: $program is not built" >&2; exit 1; }
done
server=$(realpath "$server")
controller=$(realpath "$controller")

work=$(mktemp -d)
trap 'kill "$serverPid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
mkfifo console
# Ports 0: the server picks free ones and says which on its first line.
"$server" --robot-port 0 --viewer-port 0 --lockstep --start-after 2 --ticks "$ticks" \
    --record approach-run.txt <console >server.out 2>server.err &
serverPid=$!
exec 3>console
port=""
for _ in $(seq 200); do
    port=$(sed -n 's/^arenasrv: robots on port \([0-9]*\), viewers on port [0-9]*$/\1/p' server.out)
    [[ -n $port ]] && break
    kill -0 "$serverPid" 2>/dev/null || break
    sleep 0.05
done
[[ -n $port ]] || { echo "approach-batch: the server did not start:" >&2; cat server.err >&2; exit 1; }

# Registered one after the other, so that A is robot 0 and B robot 1.
"$controller" --name A --other 1 --port "$port" --start=-5,0,0 >a.out &
aPid=$!
for _ in $(seq 200); do
    grep -q "připojil" server.out && break
    sleep 0.05
done
"$controller" --name B --other 0 --port "$port" --start=5,0,3.14159265 >b.out &
bPid=$!
status=0
wait "$aPid" || status=$?
wait "$bPid" || status=$?
# Stop the server with its stop word: the recording is flushed and closed.
echo a >&3
exec 3>&-
wait "$serverPid" || true

read -r _ _ aTick _ aDistance <a.out || true
read -r _ _ bTick _ _ <b.out || true
lines=$(wc -l <approach-run.txt 2>/dev/null || echo 0)
cp approach-run.txt "$OLDPWD/approach-run.txt" 2>/dev/null || true
if [[ $status -ne 0 || -z ${aTick:-} || -z ${bTick:-} ]]; then
    echo "approach: a controller failed (status $status)" >&2
    exit 1
fi
printf 'approach: A stopped at tick %s, B at tick %s, %.2f apart; recording approach-run.txt (%s lines)\n' \
    "$aTick" "$bTick" "$aDistance" "$lines"
