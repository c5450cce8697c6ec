#!/usr/bin/env bash
# Checks the house rules the README states: every C and C++ file laid out as
# .clang-format says, and every folder under src/ including only itself and
# the folders below it.
# Usage: scripts/check-house.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages clang-format git

status=0

echo "-- layout (clang-format)"
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "Not laid out as .clang-format says; run clang-format -i on the files above."
    status=1
fi

echo "-- include floors"
# What each folder under src/ may include besides itself.  run and viewer on
# top, the viewer over history; callerlog, screening and stats in the middle;
# platform and record at the bottom, over util, which includes nothing.
allowed() {
    case "$1" in
        viewer) echo "history callerlog screening stats platform record util" ;;
        run | history) echo "callerlog screening stats platform record util" ;;
        callerlog | screening | stats) echo "platform record util" ;;
        platform | record) echo "util" ;;
        util) echo "" ;;
        *) echo "?" ;;
    esac
}
while IFS= read -r file; do
    folder=${file#src/}
    folder=${folder%%/*}
    may=$(allowed "$folder")
    if [ "$may" = "?" ]; then
        echo "$file: folder src/$folder has no floor in scripts/check-house.sh"
        status=1
        continue
    fi
    while IFS= read -r target; do
        case "$target" in
            */*) ;;
            *) continue ;;  # generated headers such as tallyback_version.h
        esac
        to=${target%%/*}
        [ "$to" = "$folder" ] && continue
        case " $may " in
            *" $to "*) ;;
            *)
                echo "$file includes $target: src/$folder may include only itself${may:+ and $may}"
                status=1
                ;;
        esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'src/*.c' 'src/*.cpp' 'src/*.h')

# No header above the platform, but those of src/stats/, names the
# platform's return-code type: the other floors speak in their own results.
while IFS= read -r file; do
    case "$file" in src/platform/* | src/stats/*) continue ;; esac
    if grep -n '\bAPIRET\b' "$file"; then
        echo "$file names APIRET"
        status=1
    fi
done < <(git ls-files 'src/*.h')

[ "$status" = 0 ] && echo "House rules hold."
exit "$status"
