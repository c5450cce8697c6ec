#!/usr/bin/env python3
"""Checks an export of tallyback-stats against the statistics file's bytes.

    viewer_export_check.py json|csv|csv-raw STATSFILE EXPORTFILE [LAST]

Decodes the file on its own (struct, little-endian) and compares every block
and every stored call (the newest LAST of them when given) with what the
export holds, the ISO dates worked out here with Python's datetime.  Exit
status 0 when they agree; otherwise the differences are printed and the
status is 1.  CSV shows caller-typed control bytes as '?'; csv-raw is the
export made with --raw, which keeps them.
"""
import csv
import datetime
import io
import json
import re
import struct
import sys

CALL_FIELDS = [  # name, offset, struct code
    ("node", 0, "<h"), ("type", 2, "<h"), ("downloads", 4, "<h"),
    ("downloadBytes", 8, "<i"), ("uploads", 12, "<h"), ("uploadBytes", 16, "<i"),
    ("messages", 20, "<h"), ("chat", 22, "<h"), ("newUser", 24, "<h"),
    ("security", 26, "<h"), ("connectRate", 28, "<i"), ("numCalls", 32, "<i"),
    ("user", 36, 26), ("location", 62, 26), ("startDate", 88, "<i"),
    ("startTime", 92, "<i"), ("endDate", 96, "<i"), ("endTime", 100, "<i"),
    ("logStart", 104, "<I"), ("logEnd", 108, "<I"), ("disconnect", 112, "<B"),
    ("noShow", 113, "<B"),
]
TOTALS = ["downloads", "downloadBytes", "uploads", "uploadBytes", "messages", "calls"]
HOLDERS = ["calls", "downloads", "downloadBytes", "uploads", "uploadBytes", "messages"]


def text(raw):
    return raw.split(b"\0", 1)[0].decode("cp437")


def iso_day(date_text):
    """A stored date text ("26-12-126": day, month, year less 1900) in ISO."""
    m = re.fullmatch(r"(\d\d)-(\d\d)-(\d+)", date_text)
    if not m:
        return None
    try:
        return datetime.date(1900 + int(m[3]), int(m[2]), int(m[1])).isoformat()
    except ValueError:
        return None


def iso_minute(date_number, minutes):
    """A call's date number (YY*10000 + DD*100 + MM of the log's MM-DD-YY;
    years 69-99 are 19xx, 00-68 20xx) and time in minutes, in ISO."""
    if not 0 <= date_number <= 999999 or not 0 <= minutes < 1440:
        return None
    yy, dd, mm = date_number // 10000, date_number // 100 % 100, date_number % 100
    try:
        start = datetime.datetime(1900 + yy if yy >= 69 else 2000 + yy, mm, dd)
    except ValueError:
        return None
    return (start + datetime.timedelta(minutes=minutes)).strftime("%Y-%m-%dT%H:%M")


def minutes_between(start, end):
    """A call's length in minutes; None when either end is unknown or the
    end lies before the start."""
    if start is None or end is None:
        return None
    fmt = "%Y-%m-%dT%H:%M"
    length = datetime.datetime.strptime(end, fmt) - datetime.datetime.strptime(start, fmt)
    minutes = int(length.total_seconds()) // 60
    return minutes if minutes >= 0 else None


def shown(cell):
    """Control bytes as the terminal views show them."""
    return "".join("?" if ord(c) < 0x20 or c == "\x7f" else c for c in cell)


def inert(cell):
    """A text cell as a spreadsheet must not run it."""
    return "'" + cell if cell[:1] in ("=", "+", "-", "@", "\t", "\r") else cell


def field(data, at, code):
    if isinstance(code, int):
        return text(data[at:at + code])
    return struct.unpack_from(code, data, at)[0]


def decode(data):
    current, oldest, last_slot = struct.unpack_from("<3i", data, 0)
    out = {"header": {"current": current, "oldest": oldest, "lastSlot": last_slot}}
    for i, name in enumerate(["prevCallerTotals", "prevMailTotals", "callerTotals", "mailTotals"]):
        at = 12 + 40 * i
        block = {"stamp": struct.unpack_from("<i", data, at)[0], "date": text(data[at + 4:at + 16])}
        block["day"] = iso_day(block["date"])
        for j, counter in enumerate(TOTALS):
            block[counter] = struct.unpack_from("<i", data, at + 16 + 4 * j)[0]
        out[name] = block
    for i, name in enumerate(["callerHolders", "mailHolders"]):
        at = 172 + 96 * i
        out[name] = {}
        for j, entry in enumerate(HOLDERS):
            date = text(data[at + 16 * j + 4:at + 16 * j + 16])
            out[name][entry] = {"value": struct.unpack_from("<i", data, at + 16 * j)[0],
                                "date": date, "day": iso_day(date)}
    slots = last_slot + 1
    ring = []
    for i in range((current - oldest) % slots + 1):
        slot = (oldest + i) % slots
        raw = data[364 + 132 * slot:364 + 132 * (slot + 1)]
        if raw == bytes(132):
            continue
        call = {"slot": slot}
        for name, at, code in CALL_FIELDS:
            call[name] = field(raw, at, code)
        call["start"] = iso_minute(call["startDate"], call["startTime"])
        call["end"] = iso_minute(call["endDate"], call["endTime"])
        call["minutes"] = minutes_between(call["start"], call["end"])
        ring.append(call)
    out["ring"] = ring
    out["version"] = 3
    return out


def compare(expected, actual, path, problems):
    if isinstance(expected, dict):
        if not isinstance(actual, dict) or set(expected) - set(actual):
            problems.append(f"{path}: expected keys {sorted(expected)}, got {actual!r:.200}")
            return
        for key in expected:
            compare(expected[key], actual[key], f"{path}.{key}", problems)
    elif isinstance(expected, list):
        if not isinstance(actual, list) or len(expected) != len(actual):
            problems.append(f"{path}: expected {len(expected)} items, got {actual!r:.200}")
            return
        for i, (e, a) in enumerate(zip(expected, actual)):
            compare(e, a, f"{path}[{i}]", problems)
    elif expected != actual or type(expected) is not type(actual):
        problems.append(f"{path}: expected {expected!r}, got {actual!r}")


def main():
    mode, stats_path, export_path = sys.argv[1:4]
    with open(stats_path, "rb") as f:
        expected = decode(f.read())
    if len(sys.argv) > 4:
        expected["ring"] = expected["ring"][-int(sys.argv[4]):]
    timed = [call["minutes"] for call in expected["ring"] if call["minutes"] is not None]
    expected["online"] = {"calls": len(timed), "minutes": sum(timed)}
    with open(export_path, "rb") as f:
        exported = f.read()
    problems = []
    if mode == "json":
        compare(expected, json.loads(exported.decode("utf-8")), "$", problems)
    else:
        if not exported.endswith(b"\r\n"):
            problems.append("CSV does not end in CR LF")
        rows = list(csv.reader(io.StringIO(exported.decode("utf-8"), newline="")))
        header = ["slot"] + [name for name, _, _ in CALL_FIELDS] + ["start", "end", "minutes"]
        if rows[0] != header:
            problems.append(f"header row {rows[0]}")
        def cell(value):
            if value is None:
                return ""
            if not isinstance(value, str):
                return str(value)
            return inert(value if mode == "csv-raw" else shown(value))
        want = [[cell(call[name]) for name in header] for call in expected["ring"]]
        compare(want, rows[1:], "rows", problems)
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
