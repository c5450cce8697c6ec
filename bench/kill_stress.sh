#!/usr/bin/env bash
# Kills by the thousand: runs creating the statistics file and the run marker
# are killed with SIGKILL at random moments, where the host makes new files
# without names, where it makes them under temporary names, where it makes
# them under their own names and fills them in place, and over a
# sysop's empty statistics file; after each kill the test checks that the
# files are absent or whole, and that the next run stores the session and
# leaves nothing else behind.  Also ends a run at each of its writes and
# syncs in turn, and races twelve nodes creating at once; then the power-cut
# replay, all of it.  The suite runs the same kill tests with 40 kills each;
# this runs as many as asked.
# Usage: bench/kill_stress.sh [kills per way, default 1000]
#        (build dir: $STRESS_BUILD_DIR or build/test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${STRESS_BUILD_DIR:-build/test}
kills=${1:-1000}
bash scripts/test.sh "$build" >/dev/null 2>&1 || {
    echo "the build or the test suite failed first; run scripts/test.sh $build" >&2
    exit 1
}
TB_KILL_RUNS=$kills "$build/tests/tallyback_tests" --gtest_filter='FaultKillTest.*' --gtest_brief=1
# The power-cut replay with its costliest case too: two nodes creating at
# once under temporary names and made under their names (some 1,600 states
# each).
TB_REPLAY_ALL=1 "$build/tests/tallyback_tests" --gtest_filter='FaultPowerCutTest.*' --gtest_brief=1
