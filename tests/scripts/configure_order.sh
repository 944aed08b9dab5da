#!/usr/bin/env bash
# The README's two commands share build/ and may run in either order in one
# clone. In a scratch copy of the tree, this runs their configure steps
# (ARENA_CONFIGURE_ONLY=1 stops each right after it) in both orders, builds one
# test target, and checks that the test command's configuration is whole: the
# cache has tests and benchmarks on and ctest lists the tests.
#   configure_order.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tracked files as they are in the work tree, edits included.
(cd "$source" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$scratch"

fail() { echo "configure order: $*" >&2; exit 1; }

cached() { # the value of cache entry $1 in build/
    sed -n "s/^$1:[A-Z]*=//p" "$scratch/build/CMakeCache.txt"
}

expectTestConfiguration() {
    local order=$1
    [[ $(cached ARENA_BUILD_TESTS) == ON ]] || fail "$order: ARENA_BUILD_TESTS is $(cached ARENA_BUILD_TESTS)"
    [[ $(cached ARENA_BUILD_BENCH) == ON ]] || fail "$order: ARENA_BUILD_BENCH is $(cached ARENA_BUILD_BENCH)"
    cmake --build "$scratch/build" --target numbertext_test -j2 >/dev/null ||
        fail "$order: numbertext_test does not build"
    local listed
    listed=$(ctest --test-dir "$scratch/build" -N | sed -n 's/^Total Tests: //p')
    [[ -n $listed && $listed -gt 0 ]] || fail "$order: ctest lists no tests"
    ctest --test-dir "$scratch/build" --no-tests=error -R '^FloatToString[.]' >/dev/null ||
        fail "$order: the built tests do not run"
}

configure() { # $1: run or test
    ARENA_CONFIGURE_ONLY=1 bash "$scratch/scripts/$1.sh" </dev/null >/dev/null ||
        fail "the configure step of scripts/$1.sh failed"
}

configure run
[[ $(cached ARENA_BUILD_TESTS) == OFF ]] || fail "run: the run command builds the tests"
configure test
expectTestConfiguration "run, then test"

rm -rf "$scratch/build"
configure test
configure run
configure test
expectTestConfiguration "test, run, then test"
echo "configure order: both orders leave a whole test configuration"
