#!/usr/bin/env bash
# The views before and after a change, side by side over one board: each
# view's standard output and standard error compared byte for byte between
# the two programs (both under one stopped clock), then its time against cat
# of the history (hyperfine, medians) and its peak memory (/usr/bin/time -v).
# Usage: bench/views_compare.sh OLD-STATS NEW-STATS BOARD-DIR
#   (BOARD-DIR: a working directory with callerlg.dat and callhist.dat, as
#   bench/history.sh leaves build/bench/history/kept)
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2")
cd "$3"
clock='@2026-12-23 10:00:00'
views=(
    "--bulletin" "--bulletin --include-mail --last 15" "--oneline" "--last 100"
    "--hours --last 100" "--top 5 --last 200"
    ""  "--since 2025-06-01" "--since 2025-06-01 --until 2025-06-30" "--until 2024-02-01"
    "--bulletin --since 2025-06-01 --until 2025-06-30"
    "--weekdays" "--sessions" "--user 'USER 7'" "--user 'user 7' --since 2025-01-01" "--html"
    "--sessions --last 50" "--weekdays --csv" "--sessions --json" "--html --last 300 --title Board"
)
same=0 differ=0
for v in "${views[@]}"; do
    eval "args=($v)"
    faketime -f "$clock" "$old" "${args[@]}" >/tmp/views_old.out 2>/tmp/views_old.err || true
    faketime -f "$clock" "$new" "${args[@]}" >/tmp/views_new.out 2>/tmp/views_new.err || true
    if cmp -s /tmp/views_old.out /tmp/views_new.out && cmp -s /tmp/views_old.err /tmp/views_new.err; then
        same=$((same + 1)); echo "same bytes: ${v:-the overview}"
    else
        differ=$((differ + 1)); echo "DIFFERENT:  ${v:-the overview}"
    fi
done
echo "$same views the same, $differ different"
[ -n "${COMPARE_ONLY:-}" ] && exit 0
cat_ms=$(hyperfine -N --warmup 2 --runs 10 --export-json /tmp/views_cat.json "cat callhist.dat" >/dev/null &&
    python3 -c 'import json;print("%.1f"%(json.load(open("/tmp/views_cat.json"))["results"][0]["median"]*1e3))')
echo "cat callhist.dat: $cat_ms ms (median)"
printf '%-44s %8s %8s %6s %7s %7s\n' view "old ms" "new ms" "x cat" "old MB" "new MB"
for v in "${views[@]}"; do
    eval "args=($v)"
    hyperfine -N --warmup 2 --runs 10 --export-json /tmp/views_t.json "$old $v" "$new $v" >/dev/null 2>&1
    read -r o n < <(python3 -c 'import json;r=json.load(open("/tmp/views_t.json"))["results"];print("%.1f %.1f"%(r[0]["median"]*1e3,r[1]["median"]*1e3))')
    /usr/bin/time -o /tmp/views_old.mem -f %M "$old" "${args[@]}" >/dev/null 2>&1 || true
    /usr/bin/time -o /tmp/views_new.mem -f %M "$new" "${args[@]}" >/dev/null 2>&1 || true
    om=$(tail -1 /tmp/views_old.mem) nm=$(tail -1 /tmp/views_new.mem)
    printf '%-44s %8s %8s %6.1f %7.1f %7.1f\n' "${v:-the overview}" "$o" "$n" \
        "$(echo "$n/$cat_ms" | bc -l)" "$(echo "$om/1024" | bc -l)" "$(echo "$nm/1024" | bc -l)"
done
