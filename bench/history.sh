#!/usr/bin/env bash
# Measures the history at the size of a long-lived board, side by side in
# one run (bench/README.md, "The history"):
#   - import: 1,000,000 sessions of caller logs on 8 nodes (some 255 MB)
#     into an empty history, against wc -l over the same logs;
#   - the views: --months and --top 10 over the 1,000,000-call history,
#     against cat of the history to /dev/null;
#   - the exports: --json and --csv of it, against cat of the history and
#     of a file of the export's size, and their peak memory;
#   - a run's append: a run with that history against the same run without
#     one (the history cut back to its size before each run).
# Usage: bench/history.sh   (build dir: $BENCH_BUILD_DIR or build/bench; work in $BUILD/history)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/deps.sh
need_packages cmake g++ make python3 hyperfine time

build=$(realpath -m "${BENCH_BUILD_DIR:-build/bench}")
runs=${BENCH_RUNS:-100}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBACK_BENCH=ON \
    -DTALLYBACK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tallyback tallyback-stats >/dev/null
tallyback=$build/tallyback
stats=$build/tallyback-stats
work=$build/history
results=$build/results
rm -rf "$work"
mkdir -p "$work/logs" "$work/plain" "$work/kept" "$results"
rm -f "$results"/history-*.json "$results"/history-memory-*.txt

python3 bench/history_logs.py 1000000 8 "$work/logs/CALLER"
logs=("$work"/logs/CALLER?)
echo "caller logs: $(du -cb "${logs[@]}" | tail -1 | cut -f1) bytes"

# Import, three times over an empty history, beside wc -l.
cd "$work/kept"
[ -n "${BENCH_SKIP_IMPORT:-}" ] || hyperfine -N --warmup 1 --runs 3 \
    --prepare "sh -c 'rm -f callhist.dat && $stats --history-init'" \
    --export-json "$results/history-import.json" \
    "wc -l ${logs[*]}" "$stats --import ${logs[*]}"
rm -f callhist.dat && "$stats" --history-init >/dev/null && "$stats" --import "${logs[@]}"

# A node: board configuration, a caller log of one session after the
# imported ones, and an older run marker copied in before each run.  The
# statistics file the timed runs start from is node 4's (a run over a file
# whose newest record of its node is its own session stops at that), and
# node 4's run put its call in the history too.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
lines = ["line %d" % n for n in range(1, 222)]
lines[29] = work + "/node/CALLER"
lines[220] = "10"
import os
os.makedirs(work + "/node", exist_ok=True)
open(work + "/board.dat", "w", newline="").write("\r\n".join(lines) + "\r\n")
def rec(t): return (t[:62].ljust(62) + "\r\n").encode()
session = b"".join([
    rec("*" * 62), rec("12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL"),
    rec("14:20 Batch Dnld: 3 Bytes: 1.234.567 Avg. CPS: 2.890"),
    rec("12-22-26 (14:31) JOHN DOE Off Normally"), rec("*" * 62)])
open(work + "/node/CALLER3", "wb").write(session)
open(work + "/node/CALLER4", "wb").write(session)
stale = (261221).to_bytes(4, "little") + (22 * 60 + 40).to_bytes(4, "little")
for d in ("plain", "kept"):
    open(work + "/" + d + "/stale.003", "wb").write(stale)
PY
export PCBDAT=$work/board.dat PCBNODE=3
for d in plain kept; do
    (cd "$work/$d" && PCBNODE=4 "$tallyback" >/dev/null && cp callerlg.dat stats.base)
done
base=$(stat -c %s "$work/kept/callhist.dat")
cd "$work/kept"
# The same run twice over: without a history, and with the history of a
# million calls cut back before each run, so that each appends its call.
hyperfine -N --warmup 10 --runs "$runs" \
    --prepare "sh -c 'cd $work/plain && cp stale.003 lastlog.003 && cp stats.base callerlg.dat'" \
    --command-name "run without a history" "sh -c 'cd $work/plain && exec $tallyback'" \
    --prepare "sh -c 'cp stale.003 lastlog.003 && cp stats.base callerlg.dat && truncate -s $base callhist.dat'" \
    --command-name "run with 1,000,000 calls of history" "sh -c 'exec $tallyback'" \
    --export-json "$results/history-append.json" >/dev/null
truncate -s "$base" callhist.dat

# Peak memory (maximum resident set, the figure of time -v) of the same two
# runs, 21 of each in turn; the medians.
median_kb() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for i in $(seq 21); do
    (cd "$work/plain" && cp stale.003 lastlog.003 && cp stats.base callerlg.dat &&
        /usr/bin/time -f %M -a -o "$results/history-memory-plain.txt" "$tallyback" >/dev/null)
    cp stale.003 lastlog.003 && cp stats.base callerlg.dat && truncate -s "$base" callhist.dat &&
        /usr/bin/time -f %M -a -o "$results/history-memory-kept.txt" "$tallyback" >/dev/null
done
truncate -s "$base" callhist.dat
echo "peak memory (median of 21): run without a history" \
    "$(median_kb <"$results/history-memory-plain.txt") KB, with 1,000,000 calls" \
    "$(median_kb <"$results/history-memory-kept.txt") KB"

# The views over the whole history, beside reading it once.
hyperfine -N --warmup 2 --runs 10 --export-json "$results/history-views.json" \
    "cat callhist.dat" "$stats --months" "$stats --top 10" >/dev/null

# The exports of every call, standard output to /dev/null, beside cat of
# the history and of a file of the export's size (the least that reading
# the history and writing the export's bytes cost), and their peak memory.
"$stats" --json >"$work/export.json"
"$stats" --csv >"$work/export.csv"
hyperfine -N --warmup 1 --runs 10 --export-json "$results/history-exports.json" \
    "cat callhist.dat $work/export.json" "$stats --json" \
    "cat callhist.dat $work/export.csv" "$stats --csv" >/dev/null
if [ -x /usr/bin/time ]; then
    for form in json csv; do
        /usr/bin/time -f "--$form: %M KB at its peak" "$stats" --$form 2>&1 >/dev/null | tail -1
    done
fi
rm -f "$work/export.json" "$work/export.csv"

# The same views held to two processors (taskset), as a container's CPU set
# holds them.
hyperfine -N --warmup 2 --runs 10 --export-json "$results/history-views-two.json" \
    "cat callhist.dat" "taskset -c 0,1 $stats --months" "taskset -c 0,1 $stats --top 10" >/dev/null

# The statistics file rebuilt from the history, with TZ unset (the zone from
# /etc/localtime) and set, beside reading it once.
hyperfine -N --warmup 1 --runs 10 --export-json "$results/history-rebuild.json" \
    --prepare "rm -f $work/rebuilt.dat" "cat callhist.dat" \
    "env -u TZ $stats --rebuild $work/rebuilt.dat" \
    "env TZ=Europe/Berlin $stats --rebuild $work/rebuilt.dat" >/dev/null

# Every view beside an older build's, byte for byte and side by side
# (bench/README.md, "Every view as it reads").
if [ -n "${BENCH_OLD_STATS:-}" ]; then
    bash "$repo/bench/views_compare.sh" "$BENCH_OLD_STATS" "$stats" "$work/kept"
fi

python3 - "$results" <<'PY'
import json, sys
r = sys.argv[1]
def load(name):
    return {x["command"]: x for x in json.load(open("%s/%s" % (r, name)))["results"]}
print("summary (mean ± standard deviation, and median)")
import os
for name in ("history-import.json", "history-append.json", "history-views.json",
             "history-exports.json",
             "history-views-two.json", "history-rebuild.json"):
    if not os.path.exists("%s/%s" % (r, name)):
        continue  # the import is not timed with BENCH_SKIP_IMPORT
    res = load(name)
    for cmd, x in res.items():
        label = cmd if len(cmd) < 60 else cmd[:57] + "..."
        print("  %-60s %9.1f ms ± %6.1f  (median %.1f)" % (label, x["mean"] * 1e3, x["stddev"] * 1e3, x["median"] * 1e3))
    means = [x["median"] for x in res.values()]
    print("  ratio to the first: %s" % ", ".join("%.2f" % (m / means[0]) for m in means))
PY
