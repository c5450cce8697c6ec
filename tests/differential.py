#!/usr/bin/env python3
"""Runs the Linux and the Windows build of tallyback over the same generated
boards and compares, after every run, the report, the exit status and the
bytes of every file in the board's directory.

Each case is a board of one to four nodes sharing one working directory, with
no-show lists, caller logs that grow session by session, and runs at chosen
moments (some a day or more apart, some repeated over the same session).  The
Linux build runs under faketime with its clock stopped at the moment; the
Windows build runs under Wine as the test build's traced program, with its
clock stopped by TB_NOW.  The one line the
two may tell differently is the file-system name of the report.

With --hold, a Linux process holds the node's run marker during some runs,
as another opener would: both builds must see it held.  A fixed mail
session checks that transfer names ending in a blank or a dot are taken as
they stand on both.

Usage: differential.py --linux BUILD/tallyback --windows WINBUILD/tests/tallyback-traced.exe
                       [--hold BUILD/tests/tallyback-hold] [--cases N] [--seed S]
"""
import argparse
import datetime
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from zoneinfo import ZoneInfo

USERS = ["JOHN DOE", "MARY SMITH", "SYSOP", "BOB JONES", "ANN LEE", "TOM O'NEIL", "X"]
CITIES = ["SPRINGFIELD, IL", "ANYTOWN, NY", "TORONTO, ON", "", "KÖLN"]
ZONES = ["UTC", "America/New_York", "Europe/Berlin", "Australia/Sydney"]
FS_LINE = re.compile(rb"szFSDName = [^\n]*")


def record(text):
    data = text.encode("cp437", "replace")[:62]
    return data.ljust(62, b" ") + b"\r\n"


SEPARATOR = record("*" * 62)


def session_lines(rng, user, start, minutes):
    end = start + datetime.timedelta(minutes=minutes)
    date = start.strftime("%m-%d-%y")
    lines = [record("%s (%s) (1) %s (%d)  -  %s" % (
        date, start.strftime("%H:%M"), user, rng.choice([2400, 9600, 28800, 33600]),
        rng.choice(CITIES)))]
    for _ in range(rng.randint(0, 5)):
        kind = rng.randrange(6)
        if kind == 0:
            lines.append(record("      Caller Security: %d" % rng.choice([10, 20, 30, 110])))
        elif kind == 1:
            files = rng.randint(1, 9)
            lines.append(record("      Batch Dnld: %d Bytes: %d Avg. CPS: %d" % (
                files, rng.randint(0, 9999999), rng.randint(1, 3000))))
        elif kind == 2:
            lines.append(record("      Message Left: to ALL"))
        elif kind == 3:
            lines.append(record("      Upload Credits: %d minutes, %d bytes" % (
                rng.randint(0, 90), rng.randint(0, 999999))))
        elif kind == 4:
            lines.append(record("      Node CHAT entered at %s" % start.strftime("%H:%M")))
        else:
            lines.append(record("      some line the parsers do not know %d" % rng.randint(0, 99)))
    how = rng.choice(["Off Normally", "Off Normally", "Disconnected"])
    lines.append(record("%s (%s) %s %s" % (end.strftime("%m-%d-%y"), end.strftime("%H:%M"), user, how)))
    lines.append(SEPARATOR)
    return lines


def board_config(line30):
    lines = ["line %d" % n for n in range(1, 222)]
    lines[29] = line30
    lines[220] = "10"
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def snapshot(directory):
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


def base_env(**settings):
    """The environment of a run: the path, Wine's settings, and settings."""
    env = {"PATH": os.environ.get("PATH", ""), "LANG": "C.UTF-8"}
    for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "HOME"):
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(settings)
    return env


# libfaketime preloaded as it stands, never through the faketime wrapper,
# which makes a named semaphore after its process number: one that a killed
# wrapper left behind makes a later wrapper of the same number fail before
# the program starts ("sem_open: File exists").  The library itself names a
# semaphore and a shared memory object after the process and removes them
# when it exits; those of a run that had to be killed are removed here.
LIBFAKETIME = next((path for path in glob.glob("/usr/lib/*/faketime/libfaketime.so.1")), None)


def remove_clock_leftovers(pid):
    for name in ("/dev/shm/sem.faketime_sem_%d" % pid, "/dev/shm/faketime_shm_%d" % pid):
        try:
            os.unlink(name)
        except FileNotFoundError:
            pass


def run_linux(binary, directory, env, moment):
    # The clock stopped at the moment, given in seconds so that no local time
    # is ever ambiguous.
    if not LIBFAKETIME:
        sys.exit("differential: libfaketime is not installed (Debian package faketime)")
    env = dict(env, FAKETIME_FMT="%s", LD_PRELOAD=LIBFAKETIME,
               FAKETIME=str(int(moment.timestamp())))
    with subprocess.Popen([binary], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) as run:
        try:
            out, err = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            run.communicate()
            remove_clock_leftovers(run.pid)
            raise
    remove_clock_leftovers(run.pid)
    return subprocess.CompletedProcess([binary], run.returncode, out, err)


def hold(args, directory, name):
    """A Linux process holding name in directory as a node holds a file,
    until its standard input is closed."""
    holder = subprocess.Popen([args.hold, name, "node"], cwd=directory, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    if holder.stdout.readline().strip() != b"held":
        raise RuntimeError("tallyback-hold could not hold %s in %s" % (name, directory))
    return holder


def put_back(directory, files):
    for root, _, names in os.walk(directory):
        for name in names:
            os.remove(os.path.join(root, name))
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def run_windows(wine, binary, directory, env, moment):
    # Now and then Wine fails a start (status 1 and not even the start-up
    # line, which the program prints first) or never lets a finished process
    # go.  Such a run is not the program's: the directory is put back as it
    # was and the run made again, up to three times in all.
    env = dict(env, TB_NOW=str(int(moment.timestamp())))
    before = snapshot(directory)
    for attempt in range(1, 4):
        try:
            result = subprocess.run([wine, binary], cwd=directory, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            if result.stdout.startswith(b"Tallyback started at "):
                return result
            what = "status %d with nothing printed" % result.returncode
        except subprocess.TimeoutExpired:
            # The hung process may still hold its files; end every process of the prefix.
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
            what = "no end after 30 s"
            result = None
        print("differential: Wine gave %s (attempt %d); the run is made again" % (what, attempt),
              file=sys.stderr)
        put_back(directory, before)
    if result is None:
        raise RuntimeError("Wine never finished a run in %s" % directory)
    return result


def compare(where, results, dirs):
    """What differs between the two sides' runs: status, report, files."""
    failures = []
    lin, win = results["linux"], results["windows"]
    if lin.returncode != win.returncode:
        failures.append("%s: exit status %d on Linux, %d on Windows (standard error: %r, %r)" % (
            where, lin.returncode, win.returncode, lin.stderr[-300:], win.stderr[-300:]))
    if FS_LINE.sub(b"", lin.stdout) != FS_LINE.sub(b"", win.stdout):
        failures.append("%s: reports differ\n--- Linux\n%s\n--- Windows\n%s" % (
            where, lin.stdout.decode("latin-1"), win.stdout.decode("latin-1")))
    a, b = snapshot(dirs["linux"]), snapshot(dirs["windows"])
    for name in sorted(set(a) | set(b)):
        if a.get(name) != b.get(name):
            failures.append("%s: %s differs (%s bytes on Linux, %s on Windows)" % (
                where, name, len(a[name]) if name in a else "no file",
                len(b[name]) if name in b else "no file"))
    return failures


def mail_case(args, base):
    """A mail session whose transfer lines name files the way the mail
    software may write them: a name ending in a blank or a dot is not the
    file without them, on either host."""
    dirs = {side: os.path.join(base, "mail-%s" % side) for side in ("linux", "windows")}
    login = record("12-24-26 (03:00)  Beginning incoming mail transfer.")
    lines = [SEPARATOR, login, record("03:00      Connected to FIDO HUB 2:240/1"),
             record("03:01      MAIL\\IN\\0000ABCD.PKT  received."),
             record("03:01      MAIL\\IN\\FILE.ZIP. received."),
             record("03:01      MAIL\\IN\\FILE.ZIP  sent."),
             record("03:02      MAIL\\IN\\FILE.ZIP received."),
             record("12-24-26 (03:04) Carrier Lost"), SEPARATOR]
    results = {}
    moment = datetime.datetime(2026, 12, 24, 3, 5, tzinfo=ZoneInfo("UTC"))
    for side, d in dirs.items():
        os.makedirs(os.path.join(d, "MAIL", "IN"))
        for name, size in (("0000ABCD.PKT", 100), ("FILE.ZIP", 2000)):
            with open(os.path.join(d, "MAIL", "IN", name), "wb") as f:
                f.write(b"m" * size)
        with open(os.path.join(d, "board.dat"), "wb") as f:
            f.write(board_config("CALLER"))
        with open(os.path.join(d, "CALLER1"), "wb") as f:
            f.write(b"".join(lines))
        env = base_env(TZ="UTC", PCBNODE="1", PCBDAT="board.dat")
        run = run_linux if side == "linux" else lambda *a: run_windows(args.wine, *a)
        results[side] = run(args.linux if side == "linux" else args.windows, d, env, moment)
    failures = compare("mail transfer names", results, dirs)
    if b"Uploads: 1\nUpload Bytes: 2000\n" not in results["linux"].stdout:
        failures.append("mail transfer names: the received FILE.ZIP alone should count:\n%s" %
                        results["linux"].stdout.decode("latin-1"))
    return failures


def one_case(args, number, base):
    rng = random.Random(args.seed * 100003 + number)
    zone = ZoneInfo(rng.choice(ZONES))
    nodes = rng.randint(1, 4)
    board_form = rng.random() < 0.5
    dirs = {side: os.path.join(base, "case%03d-%s" % (number, side)) for side in ("linux", "windows")}
    for d in dirs.values():
        os.makedirs(os.path.join(d, "PCB"))
    lists = {}
    for n in rng.sample(range(10), rng.randint(0, 3)):
        names = rng.sample(USERS, rng.randint(1, 2))
        lists["noshow.%d" % n] = "".join(u + rng.choice(["\r\n", "\n"]) for u in names).encode("cp437")
    logs = {node: [SEPARATOR] for node in range(1, nodes + 1)}
    moment = datetime.datetime(rng.choice([2024, 2026, 2030]), rng.randint(1, 12), rng.randint(1, 28),
                               rng.randint(0, 23), rng.randint(0, 59), tzinfo=zone)
    for side, d in dirs.items():
        line30 = "C:\\PCB\\CALLER" if board_form else "PCB/CALLER"
        with open(os.path.join(d, "PCB", "BOARD.DAT"), "wb") as f:
            f.write(board_config(line30))
        for name, data in lists.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)

    failures = []
    for step in range(rng.randint(3, 8)):
        node = rng.randint(1, nodes)
        if step == 0 or rng.random() < 0.85:  # else the same session again: the marker stops it
            start = moment - datetime.timedelta(minutes=rng.randint(5, 90))
            logs[node] += session_lines(rng, rng.choice(USERS), start, rng.randint(1, 60))
        moment += rng.choice([datetime.timedelta(minutes=rng.randint(1, 300)),
                              datetime.timedelta(days=rng.randint(1, 3), minutes=rng.randint(0, 99))])
        # Now and then the node's run marker is held by a Linux process, as
        # another opener's: both builds must see it held and pass it over.
        held = args.hold is not None and rng.random() < 0.15
        results = {}
        for side, d in dirs.items():
            with open(os.path.join(d, "PCB", "CALLER%d" % node), "wb") as f:
                f.write(b"".join(logs[node]))
            env = base_env(TZ=str(zone), PCBNODE=str(node))
            if board_form:
                env["PCBDAT"] = "C:\\PCB\\BOARD.DAT"
                env["TALLYBACK_DRIVE_C"] = d
            else:
                env["PCBDAT"] = "PCB/BOARD.DAT"
            holder = hold(args, d, "lastlog.%03d" % node) if held else None
            if side == "linux":
                results[side] = run_linux(args.linux, d, env, moment)
            else:
                results[side] = run_windows(args.wine, args.windows, d, env, moment)
            if holder:
                holder.stdin.close()
                holder.wait(timeout=30)
        where = "case %d (seed %d) run %d, node %d, %s" % (number, args.seed, step + 1, node, zone)
        failures += compare(where, results, dirs)
        if failures:
            break
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--wine", default=shutil.which("wine64") or "/usr/lib/wine/wine64")
    parser.add_argument("--hold", help="BUILD/tests/tallyback-hold: hold run markers now and then")
    parser.add_argument("--cases", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    args.linux = os.path.abspath(args.linux)
    args.windows = os.path.abspath(args.windows)
    if args.hold:
        args.hold = os.path.abspath(args.hold)
    base = tempfile.mkdtemp(prefix="tallyback-differential-")
    failures = []
    runs = 0
    try:
        failures += mail_case(args, base)
        for number in range(args.cases):
            failures += one_case(args, number, base)
            runs += 1
    finally:
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print("differential: %d difference(s); the boards are kept in %s" % (len(failures), base),
              file=sys.stderr)
        return 1
    print("differential: %d generated boards, Linux and Windows builds alike" % runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
