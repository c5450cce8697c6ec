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
. scripts/deps.sh
need_packages cmake g++ make python3 hyperfine strace time

build=$(realpath -m "${BENCH_BUILD_DIR:-build/bench}")
runs=${BENCH_RUNS:-300}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBACK_BENCH=ON \
    -DTALLYBACK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tallyback tallyback-noop >/dev/null
tallyback=$build/tallyback
noop=$build/bench/tallyback-noop

# The node: the working directory holds the statistics file and the run
# markers; the board configuration names the caller logs' base.
work=$build/work
out=$build/results
rm -rf "$work" "$out"
mkdir -p "$work" "$out"
cd "$work"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
lines = ["line %d" % n for n in range(1, 222)]
lines[29] = work + "/CALLER"
lines[220] = "10"
open("pcboard.dat", "w", newline="").write("\r\n".join(lines) + "\r\n")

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
open("session.bin", "wb").write(b"".join(session))
PY
cp session.bin CALLER1
truncate -s 1G CALLER2          # a sparse gigabyte of earlier log...
cat session.bin >> CALLER2      # ...ending in a real session
export PCBDAT=$work/pcboard.dat

echo "== caller log of $(stat -c %s CALLER1) bytes, tallyback against the do-nothing program"
export PCBNODE=1
"$tallyback" >/dev/null   # makes the statistics file, so every timed run updates it
hyperfine -N --warmup 20 --runs "$runs" --prepare "rm -f lastlog.001" \
    --export-json "$out/small.json" "$tallyback" "$noop"

echo "== caller log of $(stat -c %s CALLER2) bytes ($(du -k CALLER2 | cut -f1) KB on disk)"
export PCBNODE=2
hyperfine -N --warmup 20 --runs "$runs" --prepare "rm -f lastlog.002" \
    --export-json "$out/large.json" "$tallyback"

echo "== system calls"
export PCBNODE=1
rm -f lastlog.001
strace -c -o "$out/strace-update-count.txt" "$tallyback" >/dev/null
rm -f lastlog.001
strace -f -o "$out/strace-update.txt" "$tallyback" >/dev/null
rm -f lastlog.001 callerlg.dat
strace -c -o "$out/strace-create-count.txt" "$tallyback" >/dev/null
rm -f lastlog.001 callerlg.dat
strace -f -o "$out/strace-create.txt" "$tallyback" >/dev/null
strace -c -o "$out/strace-noop-count.txt" "$noop"
export PCBNODE=2
rm -f lastlog.002
strace -c -o "$out/strace-large-count.txt" "$tallyback" >/dev/null

echo "== peak memory"
export PCBNODE=1
rm -f lastlog.001
/usr/bin/time -v -o "$out/time-tallyback.txt" "$tallyback" >/dev/null
/usr/bin/time -v -o "$out/time-noop.txt" "$noop"

python3 - "$out" <<'PY'
import json, re, sys
out = sys.argv[1]
small = json.load(open(out + "/small.json"))["results"]
large = json.load(open(out + "/large.json"))["results"]
tb, noop, big = small[0], small[1], large[0]
def ms(r): return "%.3f ms ± %.3f (median %.3f)" % (r["mean"] * 1e3, r["stddev"] * 1e3, r["median"] * 1e3)
def calls(name):
    text = open(out + "/" + name).read()
    m = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+\S+\s+(\d+)\s+(\d+)?", text, re.M)
    return int(m.group(1)) if m else 0
def peak(name):
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(out + "/" + name).read()).group(1))
print()
print("summary")
print("  run, 1 KB caller log      %s" % ms(tb))
print("  run, 1 GB caller log      %s" % ms(big))
print("  do-nothing program        %s" % ms(noop))
print("  1 GB / 1 KB (median)      %.2f" % (big["median"] / tb["median"]))
print("  run / do-nothing (median) %.2f   (goal: within 1.5)" % (tb["median"] / noop["median"]))
print("  system calls: update %d, create %d, 1 GB log %d, do-nothing %d" % (
    calls("strace-update-count.txt"), calls("strace-create-count.txt"),
    calls("strace-large-count.txt"), calls("strace-noop-count.txt")))
print("  peak memory: run %d KB, do-nothing %d KB" % (peak("time-tallyback.txt"), peak("time-noop.txt")))
print("  details in " + out)
PY
