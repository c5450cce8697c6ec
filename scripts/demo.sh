#!/usr/bin/env bash
# Builds Tallyback and runs it on the example node in examples/node, in a
# scratch copy so the repository stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake g++ make

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTALLYBACK_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null

node=$(mktemp -d)
trap 'rm -rf "$node"' EXIT
cp -r examples/node/. "$node"
echo "== Example node copied to $node; running: PCBDAT=pcboard.dat PCBNODE=1 tallyback"
echo
status=0
(cd "$node" && PCBDAT=pcboard.dat PCBNODE=1 "$OLDPWD/build/release/tallyback") || status=$?
echo
echo "== tallyback exit status: $status"
echo "== Files in the node's directory after the run:"
(cd "$node" && ls -l)
if [ -x build/release/tallyback-stats ]; then
    echo
    echo "== tallyback-stats on the statistics file it wrote:"
    (cd "$node" && "$OLDPWD/build/release/tallyback-stats") || true
fi
