#!/usr/bin/env bash
# Builds Tallyback and runs it on the example node in examples/node, in a
# scratch copy so the repository stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake g++ make

echo "== Building Tallyback (build/release)"
mkdir -p build
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTALLYBACK_TESTS=OFF &&
       cmake --build build/release -j "$(nproc)"; } >build/demo-build.log 2>&1; then
    cat build/demo-build.log >&2
    echo "The build failed; its output is above and in build/demo-build.log" >&2
    exit 1
fi

node=$(mktemp -d)
trap 'rm -rf "$node"' EXIT
cp -r examples/node/. "$node"
echo "== Example node copied to $node; running: PCBDAT=board.dat PCBNODE=1 tallyback"
echo
status=0
(cd "$node" && PCBDAT=board.dat PCBNODE=1 "$OLDPWD/build/release/tallyback") || status=$?
echo
echo "== tallyback exit status: $status"
echo "== Files in the node's directory after the run:"
(cd "$node" && ls -l)
if [ -x build/release/tallyback-stats ]; then
    echo
    echo "== tallyback-stats on the statistics file it wrote:"
    (cd "$node" && "$OLDPWD/build/release/tallyback-stats") || true
fi
