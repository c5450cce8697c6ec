#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs every target, side by side, for the
# given number of seconds.  A crash, a sanitizer report or a broken check
# fails the script; the input that did it is kept under
# <build>/artifacts/<target>/ (copy it to fuzz/regressions/<target>/ to keep
# it as a test).  Each target starts from its seeds in fuzz/corpus/<target>
# and the kept regressions, and grows its own corpus in <build>/corpus/<target>.
# Usage: scripts/fuzz.sh [SECONDS] [target...]   (build dir: $FUZZ_BUILD_DIR or build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake make clang
clang_major=$(clang -dumpversion | cut -d. -f1)
need_packages "libclang-rt-$clang_major-dev"

seconds=${1:-60}
shift || true
all_targets="session run stats board_config noshow history"
targets=${*:-$all_targets}
build=${FUZZ_BUILD_DIR:-build/fuzz}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTALLYBACK_FUZZ=ON -DTALLYBACK_TESTS=OFF >/dev/null
# shellcheck disable=SC2046
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' $targets) >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Caller logs and statistics files of a few kilobytes reach every path.
max_len=8192

pids=""
for t in $targets; do
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
    inputs=("$build/corpus/$t")
    for d in "fuzz/corpus/$t" "fuzz/regressions/$t"; do [ -d "$d" ] && inputs+=("$d"); done
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "${inputs[@]}" \
        >"$build/logs/$t.log" 2>&1 &
    pids="$pids $!:$t"
done

failed=""
for entry in $pids; do
    pid=${entry%%:*}
    t=${entry#*:}
    if wait "$pid"; then
        runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo "?")
        echo "fuzz_$t: no fault in $seconds s ($runs inputs run)"
    else
        failed="$failed $t"
        echo "fuzz_$t: FAULT; log $build/logs/$t.log, inputs in $build/artifacts/$t/"
        grep -E 'ERROR|SUMMARY|runtime error|tallyback fuzz target|Test unit written' "$build/logs/$t.log" | head -20 || true
    fi
done
[ -z "$failed" ] || { echo "fuzzing found faults in:$failed" >&2; exit 1; }
