#!/usr/bin/env bash
# Measures Tallyback with public tools, side by side, in one run:
#   - a whole run over a caller log of 1 KB and over one of 1 GB (sparse, with
#     a real session at its end): only the last session is read, so the two
#     should take the same time;
#   - a whole run against a do-nothing C program built with the same flags
#     (bench/noop.c), the floor of any process;
#   - the system calls of a run that updates the statistics file and of one
#     that creates it (strace -c, and a strace -f listing of each);
#   - the peak memory of a run (/usr/bin/time -v).
# Prints a summary; bench/README.md explains the figures.
# Usage: bench/run.sh   (build dir: $BENCH_BUILD_DIR or build/bench; runs: $BENCH_RUNS or 300)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/deps.sh
need_packages cmake g++ make python3 hyperfine strace time

build=$(realpath -m "${BENCH_BUILD_DIR:-build/bench}")
runs=${BENCH_RUNS:-300}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBACK_BENCH=ON \
    -DTALLYBACK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tallyback tallyback-noop >/dev/null
tallyback=$build/tallyback
noop=$build/bench/tallyback-noop

# A node: its working directory holds the statistics file and the run
# markers; the board configuration names the caller logs' base.  CALLER1 is
# one session of 1 KB; CALLER2 a sparse gigabyte of earlier log ending in the
# same session; CALLER3 the session once more, for node 3.  stale.001 and
# stale.002 are run markers of an older session, and stats.base a statistics
# file that node 3's run made: both copied in before each timed run, they let
# the run go on to the statistics, update them and rewrite the marker, as on a
# node after every new call.  (Run again over a file that already holds its
# session as the node's newest, a run stops at that.)
setup_node() {
    mkdir -p "$1"
    (cd "$1" && python3 - "$1" <<'PY'
import sys
work = sys.argv[1]
lines = ["line %d" % n for n in range(1, 222)]
lines[29] = work + "/CALLER"
lines[220] = "10"
open("board.dat", "w", newline="").write("\r\n".join(lines) + "\r\n")

def rec(t):
    return (t[:62].ljust(62) + "\r\n").encode()
# 16 records, 1 KB: separator, login, 12 event lines, logoff, separator.
session = [rec("*" * 62), rec("12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL"),
           rec("14:05 Caller Security: 30"), rec("14:05 VORMIX_NUMCALLS: 117")]
session += [rec("14:%02d Message Left: Msg# %d to ALL" % (6 + i, 1000 + i)) for i in range(8)]
session += [rec("14:20 Batch Dnld: 3 Bytes: 1.234.567 Avg. CPS: 2.890"),
            rec("14:22 Node CHAT entered at 14:22"),
            rec("12-22-26 (14:31) JOHN DOE Off Normally"), rec("*" * 62)]
assert len(session) == 16
open("CALLER1", "wb").write(b"".join(session))
open("CALLER3", "wb").write(b"".join(session))
open("session.bin", "wb").write(b"".join(session))
# An older session's start: date 261221, 22:40.
stale = (261221).to_bytes(4, "little") + (22 * 60 + 40).to_bytes(4, "little")
open("stale.001", "wb").write(stale)
open("stale.002", "wb").write(stale)
PY
    truncate -s 1G CALLER2 && cat session.bin >> CALLER2)
}

# Times tallyback in directory $1 over node $2's log, with the other
# commands beside it; hyperfine's JSON goes to $3.
time_runs() {
    local dir=$1 node=$2 json=$3
    shift 3
    (cd "$dir" && PCBDAT=$dir/board.dat PCBNODE=$node \
        hyperfine -N --warmup 20 --runs "$runs" --prepare "sh -c 'cp stale.00$node lastlog.00$node && cp stats.base callerlg.dat'" \
            --export-json "$json" "$tallyback" "$@")
}

out=$build/results
disk=$build/work
rm -rf "$disk" "$out"
mkdir -p "$out"
setup_node "$disk"
# The statistics file exists before the timed runs: each of them updates it.
(cd "$disk" && PCBDAT=$disk/board.dat PCBNODE=3 "$tallyback" >/dev/null && cp callerlg.dat stats.base)

echo "== 1 KB caller log, against the do-nothing program (working directory on $(stat -f -c %T "$disk"))"
time_runs "$disk" 1 "$out/small.json" "$noop"
echo "== 1 GB caller log ($(stat -c %s "$disk/CALLER2") bytes, $(du -k "$disk/CALLER2" | cut -f1) KB on disk)"
time_runs "$disk" 2 "$out/large.json"

# The same on a file system in memory, where a sync costs nothing: what is
# left is the program's own work.
shm=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/tallyback-bench-XXXXXX)
    trap 'rm -rf "$shm"' EXIT
    setup_node "$shm"
    (cd "$shm" && PCBDAT=$shm/board.dat PCBNODE=3 "$tallyback" >/dev/null && cp callerlg.dat stats.base)
    echo "== 1 KB and 1 GB caller logs, against the do-nothing program, working directory in memory"
    time_runs "$shm" 1 "$out/small-shm.json" "$noop"
    time_runs "$shm" 2 "$out/large-shm.json"
fi

echo "== system calls"
cd "$disk"
export PCBDAT=$disk/board.dat PCBNODE=1
fresh() { cp "stale.00$1" "lastlog.00$1" && cp stats.base callerlg.dat; }
fresh 1
strace -c -o "$out/strace-update-count.txt" "$tallyback" >/dev/null
fresh 1
strace -f -o "$out/strace-update.txt" "$tallyback" >/dev/null
rm -f lastlog.001 callerlg.dat
strace -c -o "$out/strace-create-count.txt" "$tallyback" >/dev/null
rm -f lastlog.001 callerlg.dat
strace -f -o "$out/strace-create.txt" "$tallyback" >/dev/null
strace -c -o "$out/strace-noop-count.txt" "$noop"
strace -f -o "$out/strace-noop.txt" "$noop"
fresh 2
PCBNODE=2 strace -c -o "$out/strace-large-count.txt" "$tallyback" >/dev/null
# The example node (examples/node) updated, children counted too: the
# figure bench/README.md gives for a run.
example=$build/example
rm -rf "$example" && mkdir -p "$example" && cp -r "$repo/examples/node/." "$example/"
(cd "$example" && export PCBDAT=$example/board.dat && cp CALLER1 CALLER2 &&
    PCBNODE=2 "$tallyback" >/dev/null && cp callerlg.dat "$disk/example.base" && export PCBNODE=1 &&
    cp "$disk/stale.001" lastlog.001 && cp "$disk/example.base" callerlg.dat &&
    strace -c -f -o "$out/strace-example-count.txt" "$tallyback" >/dev/null &&
    cp "$disk/stale.001" lastlog.001 && cp "$disk/example.base" callerlg.dat &&
    strace -f -o "$out/strace-example.txt" "$tallyback" >/dev/null)

echo "== peak memory"
fresh 1
/usr/bin/time -v -o "$out/time-tallyback.txt" "$tallyback" >/dev/null
/usr/bin/time -v -o "$out/time-noop.txt" "$noop"

python3 - "$out" <<'PY'
import json, re, sys
out = sys.argv[1]
import os
def results(name):
    path = out + "/" + name
    return json.load(open(path))["results"] if os.path.exists(path) else None
def ms(r): return "%.3f ms ± %.3f (median %.3f, fastest %.3f)" % (
    r["mean"] * 1e3, r["stddev"] * 1e3, r["median"] * 1e3, r["min"] * 1e3)
def calls(name):
    text = open(out + "/" + name).read()
    m = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)", text, re.M)
    return int(m.group(1)) if m else 0
def peak(name):
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(out + "/" + name).read()).group(1))
print()
print("summary (times are hyperfine's mean ± standard deviation, and median)")
for where, suffix in (("on disk", ""), ("in memory", "-shm")):
    small, large = results("small%s.json" % suffix), results("large%s.json" % suffix)
    if not small:
        continue
    tb, noop, big = small[0], small[1], large[0]
    print("  working directory %s" % where)
    print("    run, 1 KB caller log      %s" % ms(tb))
    print("    run, 1 GB caller log      %s" % ms(big))
    print("    do-nothing program        %s" % ms(noop))
    print("    1 GB / 1 KB (median)      %.2f   (goal: about 1)" % (big["median"] / tb["median"]))
    print("    run / do-nothing (median) %.2f, fastest %.2f   (goal: within 1.5)" % (
        tb["median"] / noop["median"], tb["min"] / noop["min"]))
print("  system calls: update %d, create %d, 1 GB log %d, example node update %d, do-nothing %d" % (
    calls("strace-update-count.txt"), calls("strace-create-count.txt"),
    calls("strace-large-count.txt"), calls("strace-example-count.txt"),
    calls("strace-noop-count.txt")))
print("  peak memory: run %d KB, do-nothing %d KB" % (peak("time-tallyback.txt"), peak("time-noop.txt")))
print("  details in " + out)
PY
