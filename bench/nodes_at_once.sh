#!/usr/bin/env bash
# Nodes that end at once: N nodes of one board start tallyback at the same
# moment, each with a new session, on one statistics file that already
# exists; the time from the start until the last of them has ended, on the
# real clock, and how many wait lines they printed.  Every run must end 0
# and every session be stored.
# Prints one line per count of nodes; bench/README.md has the figures.
# Usage: bench/nodes_at_once.sh [tallyback] [nodes...]
#   (tallyback-stats beside tallyback checks the file after each round)
#   (default: build/bench/tallyback, built here; nodes 1 4 16; rounds: $BENCH_ROUNDS or 5)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake g++ make python3

program=${1:-}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 4 16)
if [ -z "$program" ]; then
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBACK_TESTS=OFF >/dev/null
    cmake --build build/bench -j "$(nproc)" --target tallyback tallyback-stats >/dev/null
    program=build/bench/tallyback
fi
program=$(realpath "$program")
rounds=${BENCH_ROUNDS:-5}
work=$(mktemp -d "${BENCH_WORK_DIR:-${TMPDIR:-/tmp}}/tallyback-nodes.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$program" "$work" "$rounds" "${counts[@]}" <<'PY'
import os, subprocess, sys, time

program, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
counts = [int(n) for n in sys.argv[4:]]

def record(text):
    return text.encode("ascii")[:62].ljust(62, b" ") + b"\r\n"

SEPARATOR = record("*" * 62)

def board_config():
    lines = ["line %d" % n for n in range(1, 222)]
    lines[29], lines[220] = "CALLER", "10"
    return ("\r\n".join(lines) + "\r\n").encode("ascii")

def session(node, k):
    return [record("12-24-26 (%02d:%02d) (1) USER %02d (33600)  -  ANYTOWN" % (k // 60, k % 60, node)),
            record("      Message Left: to ALL"),
            record("12-24-26 (%02d:%02d) USER %02d Off Normally" % (k // 60, k % 60, node)),
            SEPARATOR]

for nodes in counts:
    times, waits = [], []
    for r in range(rounds):
        board = os.path.join(work, "n%d-r%d" % (nodes, r))
        os.makedirs(board)
        with open(os.path.join(board, "board.dat"), "wb") as f:
            f.write(board_config())
        env = dict(os.environ, PCBDAT="board.dat", TZ="UTC")
        for node in range(1, nodes + 1):
            with open(os.path.join(board, "CALLER%d" % node), "wb") as f:
                f.write(b"".join([SEPARATOR] + session(node, 0)))
        # The file exists, as on a board in use: one run of node 99 makes it.
        with open(os.path.join(board, "CALLER99"), "wb") as f:
            f.write(b"".join([SEPARATOR] + session(99, 0)))
        subprocess.run([program], cwd=board, env=dict(env, PCBNODE="99"), check=True,
                       stdout=subprocess.DEVNULL)
        start = time.monotonic()
        runs = [subprocess.Popen([program], cwd=board, env=dict(env, PCBNODE=str(node)),
                                 stdout=subprocess.PIPE) for node in range(1, nodes + 1)]
        outs = [p.communicate()[0] for p in runs]
        times.append(time.monotonic() - start)
        if any(p.returncode != 0 for p in runs):
            sys.exit("nodes_at_once: a run ended %s" % [p.returncode for p in runs])
        waits.append(sum(o.count(b"Can't open ") for o in outs))
        check = subprocess.run([os.path.join(os.path.dirname(program), "tallyback-stats"), "--check"],
                               cwd=board, capture_output=True, text=True)
        if check.returncode != 0 or ("%d calls" % (nodes + 1)) not in check.stdout:
            sys.exit("nodes_at_once: %s" % check.stdout.strip())
    times.sort()
    print("%2d nodes at once: last ended after %.3f s (median of %d; fastest %.3f, slowest %.3f), "
          "%d wait lines in the median round" % (nodes, times[len(times) // 2], rounds, times[0],
                                                 times[-1], sorted(waits)[len(waits) // 2]))
PY
