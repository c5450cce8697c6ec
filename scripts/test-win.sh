#!/usr/bin/env bash
# Cross-builds Tallyback for 64-bit Windows with mingw-w64 and runs its test
# suite under Wine, then the same generated cases through the Linux and the
# Windows build, compared byte for byte, then Linux and Wine nodes (and
# nodes of two Wine prefixes) on one board at once; last, the Windows
# archive from a build for use (no test hooks), unpacked and run.
# The test build always has its tests and traced programs, whatever the
# folder held before; the archive is made in a folder of its own below it.
# Usage: scripts/test-win.sh [windows-build-dir] [linux-build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake make g++ libgtest-dev faketime python3 g++-mingw-w64-x86-64-posix wine64 \
    googletest groff-base unzip

build=${1:-build/win}
linux=${2:-build/test}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# One Wine prefix under the build directory, and one server for every test
# process, so that share modes hold between them and no run pays the start.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser installs into the prefix
export PATH="/usr/lib/wine:$PATH"
export LANG=C.UTF-8                        # OEM code page 437
export TZ=UTC  # the zone of every Windows process: the test runs' own, as on Linux
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true  # a server left from an earlier run of this prefix
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine64 wineboot -i >/dev/null 2>&1
    wineserver -w
fi
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine64 cmd /c exit >/dev/null 2>&1 || true  # the prefix's services up before any test

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBACK_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"

# The Linux build for the differential runs.
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBACK_TESTS=ON >/dev/null
cmake --build "$linux" -j "$(nproc)" --target tallyback tallyback-stats tallyback-hold
python3 tests/differential.py --linux "$linux/tallyback" --windows "$build/tests/tallyback-traced.exe" \
    --hold "$linux/tests/tallyback-hold" --cases 40

# Linux and Windows nodes on one statistics file, and two Wine prefixes.
python3 tests/mixed_nodes.py --linux "$linux" --windows "$build" --sessions 24

# The archive, as a release makes it: cpack -G ZIP from a build without tests.
cmake -S . -B "$build/release" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTALLYBACK_TESTS=OFF >/dev/null
cmake --build "$build/release" -j "$(nproc)"
rm -f "$build"/release/tallyback-*-win64.zip  # an archive of an earlier version is not checked
(cd "$build/release" && cpack -G ZIP >/dev/null)
bash tests/win_zip_check.sh "$build"/release/tallyback-*-win64.zip
