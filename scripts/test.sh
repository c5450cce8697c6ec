#!/usr/bin/env bash
# Builds Tallyback with its tests and runs the whole test suite.
# Usage: scripts/test.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# The package checks read the binaries (binutils), build the .deb with its
# dependencies (dpkg-dev) and lint it (lintian).
need_packages cmake g++ make libgtest-dev faketime python3 man-db btrfs-progs \
    binutils dpkg-dev lintian
# The web page's tests validate it (tidy) and load it in a headless browser.
want_packages chromium chromium-driver tidy
# A file system with no unnamed files, no no-replace rename and no hard links,
# loop-mounted through FUSE (root only; the tests skip without it); and a
# FUSE mount (bindfs) that shows the report's line for locks that stay in one
# mount.  Both use FUSE 2.
want_packages exfat-fuse exfatprogs bindfs

build=${1:-build/test}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
