#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small: the example node's files, caller logs of each kind of
session and line that the parsers know, statistics files with short rings,
and no-show inputs in the layout noshow_target.cpp reads.  Run it again after
changing it; libFuzzer grows its own corpus from these in a build directory.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def rec(text):
    return (text[:62].ljust(62) + "\r\n").encode("latin-1")


SEP = "*" * 62


def log(lines):
    return b"".join(rec(SEP if l == "*" else l) for l in lines)


def put(target, name, data):
    if target == "session":
        put("run", name, data)  # a whole run starts from the same logs
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def session_seeds():
    with open(os.path.join(ROOT, "examples", "node", "CALLER1"), "rb") as f:
        put("session", "example_node", f.read())
    caller = ["*", "12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL",
              "14:05 Caller Security: 30",
              "14:06 VORMIX_NUMCALLS: 117",
              "14:06 VORMIX_CITY: SHELBYVILLE",
              "14:12 Batch Dnld: 3 Bytes: 1.234.567 Avg. CPS: 2.890",
              "14:14 Upload Credits: 5 minutes, 250000 bytes",
              "14:15 (U) C:\\UP\\FILE.ZIP Completed",
              "14:18 Node CHAT entered at 14:18",
              "14:20 Message Left: Msg# 1022 to SYSOP",
              "12-22-26 (14:31) JOHN DOE Off Normally", "*"]
    put("session", "caller_events", log(caller))
    put("session", "new_user_ppp", log([
        "*", "01-02-27 (09:00) (2) * NEW USER * ANN LEE (14400) - ROME, GA",
        "09:01 PPP INet connection active.", "09:30 Slip INet connection active.",
        "01-02-27 (09:45) ANN LEE Logged off", "*"]))
    put("session", "incoming_mail", log([
        "*", "03-04-27 (02:00) Beginning incoming mail transfer.",
        "02:00      Connected to HUB ONE", "02:00      City: PORTLAND, OR",
        "02:01      C:\\MAIL\\IN\\0001.PKT received.",
        "02:01      C:\\MAIL\\IN\\NEWS.ZIP received.",
        "02:02      /etc/hostname sent.",
        "03-04-27 (02:05) Mail transfer ended", "*"]))
    put("session", "mail_run", log([
        "*", "03-04-27 (03:00) Beginning mail run with HUB TWO",
        "03:01      outbound.pkt sent.",
        "03-04-27 (03:10) done", "*"]))
    # Blank-start lines before the login line, and a log that does not end
    # in a separator: the session before the last separator is read.
    put("session", "blank_start_and_tail", log([
        "*", "   ", "12-22-26 (18:00) (1) A B (2400) - X",
        "12-22-26 (18:10) A B Off Normally", "*",
        "12-22-26 (19:00) (1) C D (2400) - Y"]))
    # A leading remainder: its first byte is the credit divisor (-1 here).
    put("session", "remainder_divisor", b"\xff" + b"x" * 9 + log([
        "*", "12-22-26 (20:00) (1) E F (9600) - Z",
        "20:01 Upload Credits: 1 minutes, -2147483648 bytes",
        "12-22-26 (20:05) E F Off Normally", "*"]))
    put("session", "no_logoff", log(["*", "12-22-26 (21:00) (1) G H (9600) - Q",
                                     "21:01 Caller Security: 10", "*"]))
    put("session", "illegal_login", log(["*", "12-22-26 (22:00) no brackets", "*"]))
    put("session", "one_separator", log(["x", "*"]))
    put("session", "empty", b"")


def i32(*values):
    return b"".join(struct.pack("<i", v) for v in values)


def day(stamp, date, *counts):
    counts = counts or (0,) * 6
    return i32(stamp) + date.encode().ljust(12, b"\0") + i32(*counts)


def holders(*entries):
    return b"".join(i32(v) + d.encode().ljust(12, b"\0") for v, d in entries)


def stats_file(current, oldest, last, ring=None, slots=None):
    head = i32(current, oldest, last)
    head += day(1766361600, "22-12-125", 1, 2, 3, 4, 5, 6)
    head += day(1766361600, "22-12-125", 0, 0, 0, 0, 0, 1)
    head += day(1766448000, "23-12-125", 3, 1234567, 0, 0, 1, 2)
    head += day(0, "")
    head += holders((2, "23-12-125"), (3, "23-12-125"), (1234567, "23-12-125"),
                    (0, ""), (0, ""), (1, "23-12-125"))
    head += bytes(96)
    assert len(head) == 364
    n = last + 1 if slots is None else slots
    return head + (ring if ring is not None else bytes(132 * n))


def stats_seeds():
    put("stats", "empty", b"")
    put("stats", "ring_of_one", stats_file(0, 0, 0))
    put("stats", "ring_of_three", stats_file(2, 0, 2))
    put("stats", "ring_full_wrap", stats_file(2, 3, 3))
    put("stats", "ring_end", stats_file(3, 0, 3))
    put("stats", "head_only", stats_file(0, 0, 0, slots=0))
    put("stats", "short_ring", stats_file(1, 0, 4, slots=2))
    put("stats", "bad_current", stats_file(7, 0, 2))
    put("stats", "negative_last", stats_file(0, 0, -1, slots=1))
    put("stats", "huge_last", stats_file(0, 0, 0x7FFFFFFF, slots=1))
    put("stats", "header_only", i32(0, 0, 1000))
    put("stats", "longer_than_ring", stats_file(1, 0, 1, slots=3))


def board_config(line30, line221, eol="\r\n", lines=221):
    out = []
    for n in range(1, lines + 1):
        out.append(line30 if n == 30 else line221 if n == 221 else "line %d" % n)
    return (eol.join(out) + eol).encode("latin-1")


def board_config_seeds():
    with open(os.path.join(ROOT, "examples", "node", "board.dat"), "rb") as f:
        put("board_config", "example_node", f.read())
    put("board_config", "crlf", board_config("C:\\PCB\\CALLER", "25"))
    put("board_config", "lf", board_config("/var/pcb/CALLER", "-25", eol="\n"))
    put("board_config", "long_line30", board_config("X" * 300, "5"))
    put("board_config", "short_file", board_config("C:\\CALLER", "9", lines=40))
    put("board_config", "empty_line30", board_config("", "-2147483648"))
    put("board_config", "empty", b"")


def noshow(user, lists):
    field = user.encode("latin-1")[:26].ljust(26, b"\0")
    return field + b"\x1e".join(l.encode("latin-1") for l in lists)


def noshow_seeds():
    put("noshow", "named_in_3", noshow("JOHN DOE", ["A\r\n", "", "", "X\nJOHN DOE\r\n", "JOHN DOE"]))
    put("noshow", "named_in_0", noshow("JOHN DOE", ["JOHN DOE"]))
    put("noshow", "case_and_blank", noshow("JOHN DOE", ["john doe\n", "JOHN DOE \n"]))
    put("noshow", "long_lines", noshow("B" * 11, ["A" * 49 + "B" * 11 + "\n"]))
    put("noshow", "full_field", noshow("Z" * 26, ["Z" * 25 + "\n"] * 10))
    put("noshow", "empty_user", noshow("", ["x\n", "\n"]))
    put("noshow", "no_lists", noshow("JOHN DOE", []))


def crc32c(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def call_record(node, user, start, end, log_start):
    """A 132-byte caller record of 12-22-26 (date number 261222)."""
    head = struct.pack("<hhhhihhihhhhii", node, 1, 1, 0, 4096, 0, 0, 0, 0, 0, 0, 20, 9600, 0)
    texts = user.encode("latin-1").ljust(26, b"\0") + b"ANYTOWN".ljust(26, b"\0")
    tail = struct.pack("<iiiiIIBB", 261222, start, 261222, end, log_start, log_start + 192, 1, 255)
    return head + texts + tail + bytes(18)


def history_record(record, flags=0):
    body = record + bytes([flags, 0, 0, 0])
    return body + struct.pack("<I", crc32c(body))


def history_seeds():
    header = b"TBCALLS\x1a" + struct.pack("<II", 1, 140)
    one = history_record(call_record(1, "JOHN DOE", 600, 610, 0))
    two = history_record(call_record(3, "KEPT OUT", 620, 630, 64), 1)
    # The fuzz target's own session (node 2, 09:00 to 09:12, log 64 to 256).
    mine = history_record(call_record(2, "JANE ROE", 540, 552, 64))
    put("history", "empty", b"")
    put("history", "header_only", header)
    put("history", "header_cut", header[:7])
    put("history", "two_calls", header + one + two)
    put("history", "torn_tail", header + one + two[:60])
    put("history", "bad_checksum", header + one[:-1] + b"\0" + two)
    put("history", "hole", header + one + bytes(140) + two)
    put("history", "holds_the_session", header + one + mine)
    # A hole with the session after it: the ring gives it back, so the run
    # may write it again in its place; with a torn tail after that too.
    put("history", "hole_then_the_session", header + one + bytes(140) + mine + two[:60])
    put("history", "damage_runs", header + bytes(140) + one + bytes(280) + two + bytes(140) + mine)
    put("history", "not_a_history", b"callerlg" + bytes(200))


if __name__ == "__main__":
    session_seeds()
    stats_seeds()
    board_config_seeds()
    noshow_seeds()
    history_seeds()
    sys.exit(0)
