#!/usr/bin/env bash
# Installs the Debian packages the build (and, with "test", the tests; with
# "batch", python3 -m arena batch) need, only those that are missing. Needs
# root for apt-get.
set -euo pipefail

packages=(g++ cmake make pkg-config qt6-base-dev libx11-dev nlohmann-json3-dev)
# keydrive: XInput 2 raw key events; arenaweb: Boost.Beast on Boost.Asio
packages+=(libxi-dev libboost-dev libboost-system-dev)
if [[ "${1:-}" == "test" ]]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils python3
               clang-14 libfuzzer-14-dev libclang-rt-14-dev python3-pytest)
    # arenaweb's fuzz target checks its JSON; its page runs in headless chromium.
    packages+=(nlohmann-json3-dev chromium chromium-driver python3-selenium)
    # The Python module of the simulation in-process, arena.sim.
    packages+=(python3-pybind11 pybind11-dev python3-numpy python3-dev)
fi
# python3 -m arena batch, plot and render: pictures, the progress bar, Dask
# clusters and videos; the tests run them too.
if [[ "${1:-}" == "test" || "${1:-}" == "batch" ]]; then
    packages+=(python3 python3-matplotlib python3-tqdm python3-distributed ffmpeg)
fi
# The Windows cross build and its test run (scripts/test-windows.sh).
if [[ "${1:-}" == "test" || "${1:-}" == "windows" ]]; then
    packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing missing Debian packages: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        echo "apt-get needs root: run this as root (or with sudo)." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
