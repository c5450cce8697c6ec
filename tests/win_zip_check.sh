#!/usr/bin/env bash
# The Windows archive as a new user meets it: unpacked into a fresh folder,
# both programs run from there under Wine on the example node, in a working
# directory of its own; then, in a fresh Wine prefix, unpacked into C:\ as
# README.txt says and its after-call batch run after a call, with and
# without PCBNODE; the texts read for words of other systems and for width;
# a view shown in a console; a node on a FUSE mount (as root, with bindfs).
# Needs WINEPREFIX with a running wineserver.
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
[ "$(ls "$scratch")" = TALLYBACK ] || fail "the archive's top is not the one folder TALLYBACK: $(ls "$scratch")"
top="$scratch/TALLYBACK"
files="tallyback.exe tallyback-stats.exe aftercall.bat tallyback.txt tallyback-stats.txt README.txt LICENSE.txt"
for f in $files; do
    [ -f "$top/$f" ] || fail "$f is missing from the archive"
done
[ "$(ls "$top" | wc -l)" -eq 7 ] || fail "the archive holds more than its seven files: $(ls "$top")"
# Texts for Windows: every line ended by CR LF and at most 80 columns; the
# manual pages with their Windows wording, in code page 437 (Ü is 0x9A
# there); the README and the batch in ASCII, the batch the README shows.
for f in aftercall.bat tallyback.txt tallyback-stats.txt README.txt LICENSE.txt; do
    [ "$(grep -c $'\r$' "$top/$f")" -eq "$(wc -l <"$top/$f")" ] || fail "$f has lines without CR LF"
    wide=$(tr -d '\r' <"$top/$f" | LC_ALL=C awk 'length($0) > 80 { print FNR ": " $0 }')
    [ -z "$wide" ] || fail "$f has lines wider than 80 columns: $wide"
done
for f in tallyback.txt tallyback-stats.txt README.txt; do
    # Words of the Linux build's texts that mean nothing on Windows, and
    # pointers to files that are not in the archive.
    posix=$(tr -d '\r' <"$top/$f" | LC_ALL=C grep -n -i -w -E \
        'root|inodes?|fifos?|sockets?|symbolic|symlinks?|fuse|nfs|nolock|nobrl|posix|chmod|export|/srv|/dev|/usr|doc/[a-z-]+\.md|\.md' || true)
    [ -z "$posix" ] || fail "$f speaks of things Windows has not: $posix"
done
for what in 'The history' '--history-init' '--import' '--rebuild' 'C:\TALLYBACK' 'Extract All'; do
    grep -q -F -- "$what" "$top/README.txt" || fail "README.txt never says $what"
done
[ "$(sed -n '/^  @echo off/,/^  exit \/b 1/p' "$top/README.txt" | sed 's/^  //')" = "$(cat "$top/aftercall.bat")" ] ||
    fail "README.txt does not show aftercall.bat as it is"
! LC_ALL=C grep -q -P '[^\x00-\x7F]' "$top/aftercall.bat" || fail "aftercall.bat is not plain ASCII"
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

# A fresh Wine prefix, as a new machine: the archive unpacked into C:\ as
# README.txt says, the board in C:\PCB as aftercall.bat has it, and the
# batch run after a call.  The prefix's services are started first, as
# README.txt tells: a pipe handed to them by the first process would hang.
fresh="$scratch/prefix"
mkdir "$fresh"
trap 'WINEPREFIX="$fresh" wineserver -k 2>/dev/null || true; fusermount -u "$scratch/fuse-z" 2>/dev/null || true; fusermount -u "$scratch/fuse-f" 2>/dev/null || true; rm -rf "$scratch"' EXIT
WINEPREFIX="$fresh" wine64 wineboot -i >/dev/null 2>&1
WINEPREFIX="$fresh" wineserver -w
drive_c="$fresh/drive_c"
# A drive letter for a FUSE mount further down, known to the prefix's
# services from their start.
mkdir "$scratch/fuse-f" "$scratch/fuse-f-real" "$scratch/fuse-z" "$scratch/fuse-z-real"
ln -s "$scratch/fuse-f" "$fresh/dosdevices/f:"
WINEPREFIX="$fresh" wineserver -p
WINEPREFIX="$fresh" wine64 cmd /c exit >/dev/null 2>&1 || true
fwine() { WINEPREFIX="$fresh" wine64 "$@"; }
(cd "$drive_c" && unzip -q "$zip")
[ -f "$drive_c/TALLYBACK/tallyback.exe" ] || fail "unpacked into C:\\, the archive gives no C:\\TALLYBACK\\tallyback.exe"
mkdir "$drive_c/PCB"
cp "$source_dir"/examples/node/CALLER1 "$source_dir"/examples/node/noshow.* "$drive_c/PCB"
cp "$source_dir"/examples/node/board.dat "$drive_c/PCB/BOARD.DAT"
batch() { (cd "$drive_c" && env -u PCBDAT -u PCBNODE "$@" TZ=UTC \
    WINEPREFIX="$fresh" wine64 cmd /c 'C:\TALLYBACK\aftercall.bat' $batch_args 2>&1 | tr -d '\r') || true; }
batch_args=""
said=$(batch)
case "$said" in *"PCBNODE is not set: the session is not counted."*) ;; *) fail "aftercall.bat without PCBNODE said: $said" ;; esac
[ ! -e "$drive_c/PCB/callerlg.dat" ] || fail "aftercall.bat without PCBNODE ran tallyback"
(cd "$drive_c" && env -u PCBDAT -u PCBNODE TZ=UTC WINEPREFIX="$fresh" wine64 cmd /c 'C:\TALLYBACK\aftercall.bat' >/dev/null 2>&1) &&
    fail "aftercall.bat without PCBNODE ended with status 0"
batch_args="1"
said=$(batch)
[ -z "$said" ] || fail "aftercall.bat 1 said: $said"
grep -q "Messages written:" "$drive_c/PCB/TALLY1.LOG" || fail "TALLY1.LOG holds no report: $(cat "$drive_c/PCB/TALLY1.LOG")"
[ "$(stat -c %s "$drive_c/PCB/callerlg.dat")" -eq 132496 ] || fail "aftercall.bat made no statistics file"
grep -q "JOHN DOE" "$drive_c/PCB/LASTCALL.TXT" || fail "aftercall.bat made no LASTCALL.TXT"
# Again, PCBNODE set by the board: the session was counted before (status
# 4), which the batch takes for done.
batch_args=""
said=$(batch PCBNODE=1)
[ -z "$said" ] || fail "aftercall.bat after a counted session said: $said"
grep -q "Log already exists, stopped" "$drive_c/PCB/TALLY1.LOG" || fail "the second run did not find its session"
(cd "$drive_c" && env -u PCBDAT TZ=UTC PCBNODE=1 WINEPREFIX="$fresh" wine64 cmd /c 'C:\TALLYBACK\aftercall.bat' >/dev/null 2>&1) ||
    fail "aftercall.bat over a counted session ended with a status"
# A status worth a look is said, with the log's place.
mv "$drive_c/PCB/CALLER1" "$drive_c/PCB/CALLER1.OLD"
said=$(batch PCBNODE=1)
case "$said" in *"node 1: tallyback ended with status 2"*"node 1: see C:\PCB\TALLY1.LOG"*) ;;
*) fail "aftercall.bat over a missing caller log said: $said" ;; esac
mv "$drive_c/PCB/CALLER1.OLD" "$drive_c/PCB/CALLER1"

# In a console (a terminal Wine makes one of), the UTF-8 views show each
# letter of the board's code page, and the bulletin its own bytes as the
# same letters: Ü and Ö are 0x9A and 0x99 in code page 437.
console="$scratch/console"
mkdir "$console"
cp "$source_dir"/examples/node/* "$console"
LC_ALL=C sed -i 's/JOHN DOE/J\x9aRG M\x99L/' "$console/CALLER1"
(cd "$console" && PCBDAT=board.dat PCBNODE=1 TZ=UTC WINEPREFIX="$fresh" wine64 "$drive_c/TALLYBACK/tallyback.exe" >/dev/null) ||
    fail "tallyback.exe on the console board failed"
shown() {
    (cd "$console" && TERM=xterm WINEPREFIX="$fresh" script -q -e -c "wine64 $drive_c/TALLYBACK/tallyback-stats.exe $1" /dev/null) |
        sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' | tr -d '\r'
}
for view in "--top 5" "" "--bulletin --last 5"; do
    out=$(shown "$view")
    case "$out" in *"JÜRG MÖL"*) ;; *) fail "a console shows tallyback-stats $view as: $out" ;; esac
    case "$out" in *$'\xef\xbf\xbd'*) fail "a console shows tallyback-stats $view with replacement characters: $out" ;; esac
done
# The bytes are the same where no console is: UTF-8 for the views.
(cd "$console" && WINEPREFIX="$fresh" wine64 "$drive_c/TALLYBACK/tallyback-stats.exe" --top 5) | grep -q "JÜRG MÖL" ||
    fail "tallyback-stats --top 5 into a pipe is not UTF-8"

# A node on a FUSE mount, reached by a drive letter (F:) and by its Linux
# path (Z:): its locks hold within the one mount, and the run says so as a
# Linux node does; the viewer says nothing of it.
if [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ] && command -v bindfs >/dev/null; then
    warning="Warning: callerlg.dat lies on a FUSE file system (fuse), whose locks hold within this one mount: nodes on other machines may update it at the same time as this one"
    for kind in f z; do
        cp "$source_dir"/examples/node/* "$scratch/fuse-$kind-real"
        bindfs "$scratch/fuse-$kind-real" "$scratch/fuse-$kind" || fail "bindfs failed"
        out=$(cd "$scratch/fuse-$kind" && PCBDAT=board.dat PCBNODE=1 TZ=UTC WINEPREFIX="$fresh" wine64 "$drive_c/TALLYBACK/tallyback.exe") ||
            fail "tallyback.exe on a FUSE mount ($kind) ended with status $?: $out"
        case "$out" in *"Callerlog Name: callerlg.dat"$'\n'"$warning"$'\n'"Type 1"$'\n'*) ;;
        *) fail "a node on a FUSE mount ($kind) said: $out" ;; esac
        [ "$(grep -c "Warning: " <<<"$out")" -eq 1 ] || fail "the warning is not said once: $out"
        check=$(cd "$scratch/fuse-$kind" && WINEPREFIX="$fresh" wine64 "$drive_c/TALLYBACK/tallyback-stats.exe" --check 2>&1) ||
            fail "tallyback-stats.exe --check on a FUSE mount: $check"
        [ "$check" = "callerlg.dat: sound: 1001 slots, 1 call stored" ] || fail "check on a FUSE mount said: $check"
        fusermount -u "$scratch/fuse-$kind"
    done
    # The same node on a local disk says nothing of its locks.
    out=$(cd "$drive_c/PCB" && TZ=UTC PCBDAT=BOARD.DAT PCBNODE=1 WINEPREFIX="$fresh" wine64 "$drive_c/TALLYBACK/tallyback.exe") || true
    case "$out" in *"Warning: "*) fail "a node on a local disk warned: $out" ;; esac
else
    echo "win_zip_check: no FUSE mount tried (needs root, /dev/fuse and bindfs)"
fi
echo "win_zip_check: $(basename "$zip") unpacked and run, in a fresh prefix as README.txt says: it works"
