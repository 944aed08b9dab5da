#!/usr/bin/env bash
# Cross-builds the programs (arenaweb too), the robot library with its CMake
# package, and the unit tests for 64-bit Windows into build-windows/ with
# MinGW-w64, and runs the tests under wine, then arenasrv.exe end to end
# against the Linux tests. The Qt viewer, the benchmarks and the fuzz targets
# stay Linux-only. GoogleTest is cross-built from Debian's sources first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
jobs=${ARENA_JOBS:-$(nproc)}
root=$PWD
out=$root/build-windows
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# One wine prefix per build folder, set up once (timed); a persistent
# wineserver and the prefix's system processes are started here, away from
# every pipe, so that later wine starts are quick and end as soon as their
# program does. Stopped again when this script ends.
export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine)
mkdir -p "$WINEPREFIX"
# Wine 8 now and then fails to start a program before it runs ("failed to map
# the shared user data", exit 1, silent with WINEDEBUG=-all) when address
# randomization has put something where Windows keeps its shared page; many
# wine starts at once, as ctest -j makes, bring it out. Every wine start here
# runs without randomization where the system allows that.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    printf '#!/bin/sh\nexec setarch "%s" -R "%s" "$@"\n' "$(uname -m)" "$wine" >"$out/wine-norandom.sh"
    chmod +x "$out/wine-norandom.sh"
    wine=$out/wine-norandom.sh
fi
wineserver -p </dev/null >/dev/null 2>&1 || true # already running for this prefix
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Setting up the wine prefix in $WINEPREFIX"
    start=$SECONDS
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    echo "Wine prefix set up in $((SECONDS - start)) s"
else
    "$wine" wineboot </dev/null >/dev/null 2>&1
fi

gtestBuild=$out/googletest
gtestPrefix=$out/googletest-install
if [[ ! -f $gtestPrefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
    cmake -S /usr/src/googletest -B "$gtestBuild" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtestPrefix" >/dev/null
    cmake --build "$gtestBuild" -j"$jobs" >/dev/null
    cmake --install "$gtestBuild" >/dev/null
fi

# Header-only libraries come from Debian's own packages, seen through a
# prefix of their own, so that no other host header enters the cross build.
headers=$out/hostheaders
mkdir -p "$headers/include" "$headers/share/cmake"
ln -sfn /usr/include/nlohmann "$headers/include/nlohmann"
ln -sfn /usr/include/boost "$headers/include/boost"
rm -rf "$headers/share/cmake/nlohmann_json"
cp -r /usr/share/cmake/nlohmann_json "$headers/share/cmake/"

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DGTest_DIR="$gtestPrefix/lib/cmake/GTest" \
    -Dnlohmann_json_DIR="$headers/share/cmake/nlohmann_json" \
    -DBoost_NO_BOOST_CMAKE=ON -DBoost_INCLUDE_DIR="$headers/include" \
    -DARENA_BUILD_VIEWER=OFF -DARENA_BUILD_BENCH=OFF -DARENA_BUILD_FUZZ=OFF >/dev/null
cmake --build "$out" -j"$jobs"
ctest --test-dir "$out" --output-on-failure -j"$jobs" --timeout 300

# The robot library's package, installed and used by a program outside the tree.
rm -rf "$out/install"
cmake --install "$out" --prefix "$out/install" --component robot >/dev/null
for installed in include/arena/robot.h lib/cmake/arena/arenaConfig.cmake lib/libarena_robot.a; do
    [[ -f $out/install/$installed ]] || { echo "not installed: $installed" >&2; exit 1; }
done
cmake -S tests/client/outside -B "$out/outside" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -Darena_DIR="$out/install/lib/cmake/arena" >/dev/null
cmake --build "$out/outside" >/dev/null
"$wine" "$out/outside/outside.exe"

# End to end: arenasrv.exe under wine on free loopback ports, driven by the
# Linux test clients (build/). SIGTERM has no Windows counterpart (wine just
# ends the process), so only the tests that stop the server with SIGINT, which
# wine turns into Ctrl+C, or with the stop word run here; the library's moves
# depend on timing that wine's slower replies stretch, so only its protocol
# tests run.
bash scripts/configure.sh build
cmake --build build -j"$jobs" --target server_e2e_test client_e2e_test clocks_test scriptreplay
launcher=$out/arenasrv-wine.sh
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$out/server/arenasrv.exe" >"$launcher"
chmod +x "$launcher"
ARENA_TEST_SERVER=$launcher build/tests/server/server_e2e_test \
    --gtest_filter='-*/SIGTERM:ServerConsole.StopsBeforeAnyRobotWithHeaderAndEndingOnly'
# The stop, 20 times in a row: the stop word and Ctrl+C with connections open,
# a viewer that leaves, and requests cut off by the stop.
ARENA_TEST_SERVER=$launcher build/tests/server/server_e2e_test --gtest_repeat=20 \
    --gtest_filter='ServerConsole.StopWordEndsTheScript:ServerConsole/StopSignal.*/SIGINT:Server.ViewerThatDisconnectsEndsItsConnection:ServerReplyEnd.RequestsCutOffByTheStopSendNothing'
ARENA_TEST_SERVER=$launcher build/tests/client/client_e2e_test --gtest_filter='RealServer.*:Keydrive.*'
# The same lockstep run on the Linux server and on arenasrv.exe: the same
# outputSimulation.ms and recording, byte for byte.
ARENA_OTHER_SERVER=$launcher build/tests/server/clocks_test \
    --gtest_filter='Lockstep.AnotherBuildsServerWritesTheSameFiles'

# A longer fixed run of the simulation core, written as the animation script
# on both platforms: byte for byte the same file.
"$wine" "$out/tests/windows/scriptreplay.exe" "$out/scriptreplay-windows.ms"
build/tests/server/scriptreplay "$out/scriptreplay-linux.ms"
cmp "$out/scriptreplay-linux.ms" "$out/scriptreplay-windows.ms"
echo "Windows build and tests passed"
