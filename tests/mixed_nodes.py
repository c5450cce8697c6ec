#!/usr/bin/env python3
"""Linux and Windows nodes on one board: the Linux build and the Windows build
under Wine on one statistics file at once.

1. Held both ways: a file held by a Linux node (or viewer) is seen as held by
   a Windows node and by the Windows viewer, and the other way round; each
   waits, and goes on as soon as the holder lets go.
2. Mixed stress: Linux and Wine nodes store sessions on one file at the same
   time; every run that ended 0 must be in the file, and nothing else.
3. Two Wine prefixes (two Wine servers, whose share modes know nothing of
   each other) on one board, the same way.

Usage: mixed_nodes.py --linux BUILD --windows WINBUILD [--sessions N]
  BUILD holds tallyback and tests/tallyback-hold, WINBUILD tallyback.exe,
  tallyback-stats.exe, tests/tallyback-hold.exe and tests/tallyback-traced.exe
  (the test build's pauses shortened by TB_SLEEP_DIVISOR); WINEPREFIX names a
  prefix whose server is running.
"""
import argparse
import datetime
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from differential import SEPARATOR, base_env, board_config, session_lines  # noqa: E402

STORED = re.compile(rb"sound: \d+ slots, (\d+) calls? stored")
# The last wait of a run that then gives the file up (status 6).
GAVE_UP = b"Waiting 10 seconds. Please wait. Try # 50\n"


class Board:
    """One working directory: board configuration, a caller log per node."""

    def __init__(self, base, name):
        self.dir = os.path.join(base, name)
        os.makedirs(self.dir)
        with open(os.path.join(self.dir, "board.dat"), "wb") as f:
            f.write(board_config("CALLER"))
        self.sessions = {}
        self.rng = random.Random(name)

    def add_session(self, node):
        """Appends one more session to node's log, with a start of its own."""
        k = self.sessions.get(node, 0)
        self.sessions[node] = k + 1
        start = datetime.datetime(2026, 12, 24, 0, 0) + datetime.timedelta(minutes=k)
        lines = [SEPARATOR] if k == 0 else []
        lines += session_lines(self.rng, "USER %02d" % node, start, 1)
        with open(os.path.join(self.dir, "CALLER%d" % node), "ab") as f:
            f.write(b"".join(lines))

    def env(self, node, extra=None):
        return base_env(PCBDAT="board.dat", PCBNODE=str(node), TZ="UTC", **(extra or {}))

    def stored(self, args):
        """Calls stored in the statistics file, by the Linux viewer."""
        out = subprocess.run([args.linux_stats, "--check"], cwd=self.dir, capture_output=True)
        m = STORED.search(out.stdout)
        return int(m.group(1)) if m else None

    def read(self):
        with open(os.path.join(self.dir, "callerlg.dat"), "rb") as f:
            return f.read()


def command(args, side, program):
    exe = {"linux": {"node": args.linux_node, "viewer": args.linux_stats, "hold": args.linux_hold},
           "windows": {"node": args.win_node, "viewer": args.win_stats, "hold": args.win_hold,
                       "traced": args.win_traced}}
    path = exe[side][program]
    return [args.wine, path] if side == "windows" else [path]


def start(args, side, program, board, node=1, extra_args=(), env=None):
    return subprocess.Popen(command(args, side, program) + list(extra_args), cwd=board.dir,
                            env=env or board.env(node), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def read_until(stream, needle, limit=400):
    """Lines of stream until one holds needle; the text read so far."""
    text = b""
    for _ in range(limit):
        line = stream.readline()
        if not line:
            break
        text += line
        if needle in line:
            break
    return text


def held_both_ways(args, base):
    """A holder on one side, a node or the viewer on the other."""
    failures = []
    n = 0
    for holder_side, runner_side in (("linux", "windows"), ("windows", "linux")):
        for hold_mode, runner in (("node", "node"), ("node", "viewer"), ("viewer", "node")):
            n += 1
            what = "%s %s holding, %s %s waiting" % (holder_side, hold_mode, runner_side, runner)
            board = Board(base, "held%d" % n)
            board.add_session(1)
            first = subprocess.run(command(args, "linux", "node"), cwd=board.dir,
                                   env=board.env(1), capture_output=True)
            if first.returncode != 0:
                failures.append("%s: the first run ended %d" % (what, first.returncode))
                continue
            board.add_session(2)
            holder = start(args, holder_side, "hold", board, extra_args=["callerlg.dat", hold_mode])
            said = holder.stdout.readline()
            if said.strip() != b"held":
                failures.append("%s: the holder said %r" % (what, said))
                holder.kill()
                continue
            before = board.read()
            if runner == "node":
                run = start(args, runner_side, "node", board, node=2)
                seen = read_until(run.stdout, b"Try # ")
            else:
                run = start(args, runner_side, "viewer", board, extra_args=["--check"])
                seen = read_until(run.stderr, b"held by a node")
            if b"Try # 1" not in seen and b"held by a node" not in seen:
                failures.append("%s: the file was not seen as held: %r" % (what, seen))
            elif board.read() != before:
                failures.append("%s: the file changed while held" % what)
            holder.stdin.close()
            holder.wait(timeout=30)
            out, err = run.communicate(timeout=60)
            out = seen + out
            if run.returncode != 0:
                failures.append("%s: ended %d after the holder let go: %r %r" % (
                    what, run.returncode, out, err))
            elif runner == "node" and board.stored(args) != 2:
                failures.append("%s: %s calls stored, 2 expected" % (what, board.stored(args)))
            elif runner == "viewer" and b"2 calls stored" not in out and b"1 call stored" not in out:
                failures.append("%s: the viewer said %r" % (what, out))
    # Held throughout: a Windows node gives up after 50 tries (its pauses
    # shortened by the test build), the file as it was.
    board = Board(base, "held-throughout")
    board.add_session(1)
    subprocess.run(command(args, "linux", "node"), cwd=board.dir, env=board.env(1),
                   capture_output=True)
    board.add_session(2)
    holder = start(args, "linux", "hold", board, extra_args=["callerlg.dat", "node"])
    holder.stdout.readline()
    before = board.read()
    run = subprocess.run(command(args, "windows", "traced"), cwd=board.dir,
                         env=board.env(2, {"TB_SLEEP_DIVISOR": "1000"}), capture_output=True,
                         timeout=120)
    holder.stdin.close()
    holder.wait(timeout=30)
    tries = run.stdout.count(b"Can't open callerlg.dat. Waiting 10 seconds. Please wait. Try # ")
    if run.returncode != 6 or tries != 50 or board.read() != before:
        failures.append("held throughout: status %d, %d tries, file %s" % (
            run.returncode, tries, "unchanged" if board.read() == before else "changed"))
    return failures


def run_to_end(cmd, cwd, env, timeout=300):
    """Runs cmd with its output in files, and waits for the process itself.
    A process Wine starts on the side can inherit a run's output and keep it
    open after the run has ended; with pipes the wait would be for that
    process's end, and a run that ended would be taken for one that hung.
    returncode is None when the run itself did not end in time."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        try:
            returncode = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            returncode = None
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(cmd, returncode, out.read(), err.read())


def stress(args, board, nodes, sessions):
    """nodes: node number -> (side, extra environment).  Each node stores its
    sessions one after the other, all nodes at once.  Failures, and the
    statuses seen."""
    statuses = {}
    lock = threading.Lock()

    def one_node(node, side, extra):
        for _ in range(sessions):
            with lock:
                board.add_session(node)
            # Now and then a loaded machine's Wine fails a start: status 1
            # and nothing at all printed, not even the start-up line the
            # program prints first, so the program never ran.  Such a start
            # is made again, up to three times in all; any run that printed
            # something counts as it ended.
            for attempt in range(1, 4):
                run = run_to_end(command(args, side, "node"), board.dir, board.env(node, extra))
                if run.returncode is None:
                    status = "no end: %r %r" % (run.stdout[-300:], run.stderr[-300:])
                    break
                status = run.returncode
                if status == 6 and GAVE_UP in run.stdout:
                    status = "gave up"
                elif status != 0 or not run.stdout.startswith(b"Tallyback started at "):
                    status = "%d: %r %r" % (status, run.stdout[-300:], run.stderr[-300:])
                never_ran = (side == "windows" and run.returncode != 0 and not run.stdout
                             and not run.stderr)
                if not never_ran:
                    break
                print("mixed_nodes: Wine failed a start of node %d (attempt %d); made again"
                      % (node, attempt), file=sys.stderr)
            with lock:
                statuses.setdefault(status, []).append(node)

    threads = [threading.Thread(target=one_node, args=(node, side, extra))
               for node, (side, extra) in nodes.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failures = []
    ended0 = len(statuses.get(0, []))  # each must be in the file, and nothing else
    stored = board.stored(args)
    if stored != ended0:
        failures.append("%s: %s calls stored, %d runs ended 0 (statuses %s)" % (
            os.path.basename(board.dir), stored, ended0,
            {k: len(v) for k, v in statuses.items()}))
    # Nodes that store back to back, all at once, are far busier than any
    # board: now and then a node loses the file to the others at every one
    # of its 50 tries, says so, and ends 6 with its session not stored, as
    # it must.  That is no fault while it stays rare (and the count above
    # holds); more would be.
    gave_up = len(statuses.pop("gave up", []))
    if gave_up * 10 > sessions * len(nodes):
        failures.append("%s: %d runs gave up after 50 tries" % (os.path.basename(board.dir),
                                                                gave_up))
    for status, who in statuses.items():
        if status != 0:
            failures.append("%s: %d run(s) ended %s (nodes %s)" % (
                os.path.basename(board.dir), len(who), status, sorted(set(who))))
    return failures, "%d runs ended 0, %s calls stored%s" % (
        ended0, stored, ", %d gave up after 50 tries" % gave_up if gave_up else "")


def services_up(args, env):
    """The prefix's services started before any run is watched: a process
    Wine starts for them keeps the output pipes of the run that woke it."""
    subprocess.run([args.wine, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def second_prefix(args, base):
    """A copy of the running prefix, with a server of its own."""
    prefix = os.path.join(base, "prefix2")
    shutil.copytree(os.environ["WINEPREFIX"], prefix, symlinks=True)
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    services_up(args, env)
    return prefix


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--wine", default=shutil.which("wine64") or "/usr/lib/wine/wine64")
    parser.add_argument("--sessions", type=int, default=12)
    args = parser.parse_args()
    args.linux_node = os.path.abspath(os.path.join(args.linux, "tallyback"))
    args.linux_stats = os.path.abspath(os.path.join(args.linux, "tallyback-stats"))
    args.linux_hold = os.path.abspath(os.path.join(args.linux, "tests", "tallyback-hold"))
    args.win_node = os.path.abspath(os.path.join(args.windows, "tallyback.exe"))
    args.win_stats = os.path.abspath(os.path.join(args.windows, "tallyback-stats.exe"))
    args.win_hold = os.path.abspath(os.path.join(args.windows, "tests", "tallyback-hold.exe"))
    args.win_traced = os.path.abspath(os.path.join(args.windows, "tests", "tallyback-traced.exe"))
    base = tempfile.mkdtemp(prefix="tallyback-mixed-")
    prefix2 = None
    failures = []
    try:
        services_up(args, os.environ)
        failures += held_both_ways(args, base)
        print("mixed_nodes: held files seen both ways (%d failures)" % len(failures))
        mixed = {node: ("linux" if node % 2 == 0 else "windows", {}) for node in range(1, 9)}
        f, counts = stress(args, Board(base, "mixed"), mixed, args.sessions)
        failures += f
        print("mixed_nodes: 4 Linux and 4 Wine nodes at once: %s" % counts)
        prefix2 = second_prefix(args, base)
        prefixes = {node: ("windows", {"WINEPREFIX": prefix2} if node % 2 == 0 else {})
                    for node in range(1, 7)}
        f, counts = stress(args, Board(base, "prefixes"), prefixes, args.sessions)
        failures += f
        print("mixed_nodes: 6 Wine nodes of two prefixes at once: %s" % counts)
    finally:
        if prefix2:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix2))
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print("mixed_nodes: %d failure(s); the boards are kept in %s" % (len(failures), base),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
