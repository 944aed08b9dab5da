#!/usr/bin/env bash
# Builds everything into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs=$(nproc)
bash scripts/configure.sh build
[[ -z ${ARENA_CONFIGURE_ONLY:-} ]] || exit 0
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" --timeout 600

# The Python package's tests, against the regular build's arenasrv and the C++
# library's request driver (pytest's exit code 5, no tests collected, fails too);
# build/python holds the compiled part of arena.sim, which must be there.
pytestStatus=0
PYTHONDONTWRITEBYTECODE=1 ARENA_SERVER="$PWD/build/server/arenasrv" \
    PYTHONPATH="$PWD/python:$PWD/build/python" ARENA_REQUIRE_SIM=1 \
    ARENA_REQUEST_DRIVER="$PWD/build/tests/python/robot_request_driver" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || pytestStatus=$?
if ((pytestStatus != 0)); then
    echo "python/tests failed: pytest exit code $pytestStatus" >&2
    exit 1
fi

# The browser viewer's page in a real headless chromium (no display needed),
# against the real arenasrv and arenaweb of the build above.
ARENA_BUILD_DIR=$PWD/build /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/web

# The whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and under ThreadSanitizer, each in its own build folder (-O1, no benchmarks).
# The regular build above already replays every fuzz corpus (label "fuzz").
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-qt.supp}
for sanitizer in address,undefined thread; do
    dir=build-asan
    [[ $sanitizer == thread ]] && dir=build-tsan
    bash scripts/configure.sh "$dir" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
        -DARENA_BUILD_BENCH=OFF -DARENA_BUILD_PYTHON=OFF -DARENA_SANITIZE="$sanitizer"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" --timeout 900
done

# Each fuzz target for ARENA_FUZZ_SECONDS (45) with libFuzzer, clang and the
# address and undefined-behaviour sanitizers. New inputs go to a scratch
# corpus; a crash leaves its input in build-fuzz/crashes/ and fails the run.
fuzzSeconds=${ARENA_FUZZ_SECONDS:-45}
bash scripts/configure.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 \
    -DARENA_BUILD_FUZZ=ON -DARENA_BUILD_TESTS=OFF -DARENA_BUILD_BENCH=OFF \
    -DARENA_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
fuzzTargets=(requests numbertext viewerstream playback web worldfile)
cmake --build build-fuzz -j"$jobs" --target "${fuzzTargets[@]/%/Fuzz}"
rm -rf build-fuzz/crashes && mkdir -p build-fuzz/crashes
for target in "${fuzzTargets[@]}"; do
    scratch=build-fuzz/corpus/$target
    mkdir -p "$scratch"
    echo "Fuzzing $target for $fuzzSeconds s"
    status=0
    "build-fuzz/fuzz/${target}Fuzz" -max_total_time="$fuzzSeconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/crashes/$target-" "$scratch" "fuzz/corpus/$target" \
        >"build-fuzz/$target.log" 2>&1 || status=$?
    grep -E '^(Done|stat::number_of_executed_units)|SUMMARY|runtime error' "build-fuzz/$target.log" || true
    if ((status != 0)) || compgen -G "build-fuzz/crashes/$target-*" >/dev/null; then
        tail -n 40 "build-fuzz/$target.log" >&2
        echo "fuzz target $target failed: its input is in build-fuzz/crashes/;" \
            "add it to fuzz/corpus/$target once fixed" >&2
        exit 1
    fi
done

# The Windows stage: the cross build for 64-bit Windows and its tests under
# wine (installs the cross compiler and wine when missing), timed.
windowsStart=$SECONDS
ARENA_JOBS=$jobs bash scripts/test-windows.sh
echo "Windows stage took $((SECONDS - windowsStart)) s"
