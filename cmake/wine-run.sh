#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest: wine-run.sh WINE PROGRAM ARGS...
# A Wine server busy with many test processes at once now and then ends a
# start before the program ran: a status that is not 0 and not a byte
# printed (every test program prints before it tests).  Such a start is made
# again, up to three times, and said; a program that ran is never run twice,
# whatever its status.
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2 3; do
    "$wine" "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$try" -eq 3 ]; then
        break
    fi
    echo "wine-run: Wine ended the start of $1 with status $status before it ran; started again" >&2
    sleep 1
done
cat "$out"
cat "$err" >&2
exit "$status"
