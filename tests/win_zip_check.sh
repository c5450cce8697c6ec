#!/usr/bin/env bash
# The Windows archive as a new user meets it: unpacked into a fresh folder,
# both programs run from there under Wine on the example node, in a working
# directory of its own.  Needs WINEPREFIX with a running wineserver.
# Usage: tests/win_zip_check.sh tallyback-<version>-win64.zip
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "win_zip_check: $*" >&2
    exit 1
}

(cd "$scratch" && unzip -q "$zip")
top="$scratch/$(basename "$zip" .zip)"
for f in tallyback.exe tallyback-stats.exe tallyback.txt tallyback-stats.txt README.txt LICENSE.txt; do
    [ -f "$top/$f" ] || fail "$f is missing from the archive"
done
[ "$(ls "$top" | wc -l)" -eq 6 ] || fail "the archive holds more than its six files: $(ls "$top")"
# Texts for Windows: every line ended by CR LF; the manual pages with their
# Windows wording, in code page 437 (Ü is 0x9A there); the README in ASCII.
for f in tallyback.txt tallyback-stats.txt README.txt LICENSE.txt; do
    [ "$(grep -c $'\r$' "$top/$f")" -eq "$(wc -l <"$top/$f")" ] || fail "$f has lines without CR LF"
done
grep -q 'cd /d C:\\PCB' "$top/tallyback.txt" || fail "tallyback.txt has no Windows batch example"
! grep -q -e /srv/ -e 'export ' "$top/tallyback.txt" "$top/tallyback-stats.txt" ||
    fail "the manual texts still show Linux examples"
LC_ALL=C grep -q $'J\x9aRGEN M\x99LLER' "$top/tallyback-stats.txt" ||
    fail "tallyback-stats.txt does not hold its names in code page 437"
! LC_ALL=C grep -q -P '[^\x00-\x7F]' "$top/README.txt" || fail "README.txt is not plain ASCII"
# A build for use: none of the test build's hooks is in either program.
for f in tallyback.exe tallyback-stats.exe; do
    for hook in TB_CRASH_AT TB_FAIL_AT TB_DISK_FULL_AT TB_SLEEP_DIVISOR TB_NOW TB_RECORD; do
        ! grep -q -a "$hook" "$top/$f" || fail "$f holds the test hook $hook"
    done
done

node="$scratch/node"
mkdir "$node"
cp "$source_dir"/examples/node/* "$node"
out=$(cd "$node" && PCBDAT=board.dat PCBNODE=1 TZ=UTC wine64 "$top/tallyback.exe") ||
    fail "tallyback.exe ended with status $?: $out"
case "$out" in *"Callerlog Name: callerlg.dat"*"Messages written:"*) ;; *) fail "no report: $out" ;; esac
[ "$(stat -c %s "$node/callerlg.dat")" -eq 132496 ] || fail "callerlg.dat is not a new statistics file"
[ "$(stat -c %s "$node/lastlog.001")" -eq 8 ] || fail "no run marker"
case "$out" in *$'\r'*) fail "the report has CR bytes: standard output is not binary" ;; esac
check=$(cd "$node" && wine64 "$top/tallyback-stats.exe" --check) || fail "tallyback-stats.exe --check: $check"
case "$check" in "callerlg.dat: sound: 1001 slots, 1 call stored") ;; *) fail "check said: $check" ;; esac
(cd "$node" && wine64 "$top/tallyback-stats.exe" --bulletin --last 5 --output lastcall.txt) ||
    fail "tallyback-stats.exe --output failed"
grep -q "JOHN DOE" "$node/lastcall.txt" || fail "lastcall.txt does not name the caller"
leftovers=$(cd "$node" && ls -A | grep -v -x -e CALLER1 -e board.dat -e 'noshow\.[0-9]' \
    -e callerlg.dat -e lastlog.001 -e lastcall.txt -e tally.out || true)
[ -z "$leftovers" ] || fail "files left behind: $leftovers"
echo "win_zip_check: $(basename "$zip") unpacked and run: both programs work"
