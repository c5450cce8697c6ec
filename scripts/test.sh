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
# One board across machines: guests under QEMU with the kernel's own NFS and
# SMB clients (a small root of busybox and the static programs), mounting the
# shares of nfs-ganesha and smbd in a network namespace of the test's own.
want_packages qemu-system-x86 linux-image-amd64 busybox-static cpio rpcbind nfs-common \
    nfs-ganesha nfs-ganesha-vfs samba

build=${1:-build/test}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
