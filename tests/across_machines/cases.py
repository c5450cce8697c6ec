"""The cases of the board across machines, on one share at a time.

A machine is a guest (its commands run in the guest) or the server itself
(its commands run here, in the namespace, on the exported directory).

1. The lock between machines: for each ordered pair, a lock held on one is
   refused on the other, and granted there once the holder lets go; first
   the plain record lock of the host (the share's own), then the hold a node
   takes on the statistics file (the program's).
2. Nodes at once: nodes on several machines store many sessions each on one
   statistics file and one history; every session whose run ended 0 must be
   in the history exactly once, nothing else may be, and every file must be
   sound by tallyback-stats --check.
"""
import datetime
import os
import random
import re
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from differential import SEPARATOR, board_config, session_lines  # noqa: E402
from servers import die_with_parent  # noqa: E402

# The moment every machine's clock starts from: the guests' clocks are set
# to it at boot, the server's nodes run under libfaketime from it.
START = "2026-12-24 12:00:00"
START_EPOCH = int(datetime.datetime(2026, 12, 24, 12, 0, tzinfo=datetime.timezone.utc).timestamp())

# The longest a single command may take: a guest under emulation on two
# loaded cores answers in seconds, at times in tens of seconds.
COMMAND_TIMEOUT = 240

SOUND = re.compile(rb"sound: \d+ slots, (\d+) calls? stored")
HISTORY_HEADER = 16
HISTORY_RECORD = 140


class Machine:
    """Where commands run: a guest, or the server itself (guest None), with
    the board's directory there, the node program, the holder, the clock
    prefix of a run and the folder of the holder's files."""

    def __init__(self, name, guest, board, program, hold, clock="", scratch="/tmp"):
        self.name = name
        self.guest = guest
        self.board = board
        self.program = program
        self.hold = hold
        self.clock = clock
        self.tag = os.path.join(scratch, "tb-hold-%s" % name)

    def sh(self, command, timeout=None):
        """Runs a shell command in the board's directory: (output, status)."""
        line = "cd %s || exit 97; %s" % (self.board, command)
        timeout = timeout or COMMAND_TIMEOUT
        if self.guest is not None:
            return self.guest.run(line, timeout)
        out = subprocess.run(["sh", "-c", line], capture_output=True, timeout=timeout,
                             stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        return (out.stdout + out.stderr).decode("latin-1"), out.returncode

    def hold_start(self, name, mode):
        """A holder of name in the background; what it said ('held' or
        'refused N').  The loops use the shell's own commands alone: in an
        emulated guest on a loaded machine every program started costs."""
        out, _ = self.sh(
            "rm -f {t}.in {t}.out; mkfifo {t}.in; "
            "{h} {n} {m} <{t}.in >{t}.out 2>&1 & echo $! >{t}.hpid; "
            "sleep 100000 >{t}.in 2>/dev/null </dev/null & echo $! >{t}.pid; "
            "i=0; while [ ! -s {t}.out ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
            "cat {t}.out".format(t=self.tag, h=self.hold, n=name, m=mode), COMMAND_TIMEOUT)
        return out.strip()

    def hold_stop(self):
        """The holder let go (its input ended), and waited for."""
        self.sh("read w <{t}.pid; read h <{t}.hpid; kill $w 2>/dev/null; i=0; "
                "while kill -0 $h 2>/dev/null && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); "
                "done; kill -9 $h 2>/dev/null; rm -f {t}.*".format(t=self.tag), COMMAND_TIMEOUT)

    def try_once(self, name, mode):
        out, _ = self.sh("%s %s %s </dev/null" % (self.hold, name, mode), COMMAND_TIMEOUT)
        return out.strip()


def lock_between(holder, other, mode, name, grant_within):
    """Held on holder, refused on other; granted on other once let go.
    None when so, else what was seen; and the seconds the grant took."""
    said = holder.hold_start(name, mode)
    if said != "held":
        holder.hold_stop()
        return "the lock was not granted on %s at all (%s)" % (holder.name, said), 0
    seen = other.try_once(name, mode)
    holder.hold_stop()
    if seen == "held":
        return "held on %s, granted all the same on %s" % (holder.name, other.name), 0
    if not seen.startswith("refused"):
        return "%s said %r" % (other.name, seen), 0
    begun = time.monotonic()
    while True:
        seen = other.try_once(name, mode)
        waited = time.monotonic() - begun
        if seen == "held":
            return None, waited
        if waited > grant_within:
            return ("let go on %s, still refused on %s after %d s" % (
                holder.name, other.name, grant_within)), waited
        time.sleep(0.5)


def choreography(machines, modes, grant_within, report):
    """Every ordered pair of machines, each mode: {(holder, other, mode): fault}."""
    faults = {}
    for mode, name in modes:
        for holder in machines:
            for other in machines:
                if holder is other:
                    continue
                fault, waited = lock_between(holder, other, mode, name, grant_within)
                faults[(holder.name, other.name, mode)] = fault
                report("  %-6s held on %-7s tried on %-7s %s" % (
                    mode, holder.name, other.name,
                    fault or "refused, then granted %.1f s after the holder let go" % waited))
    return faults


def held_and_waited(holder, waiter, node, hold_seconds):
    """The statistics file held on holder while a node on waiter runs: the
    node must wait for it (a "Try #" line for each pause of up to 10
    seconds), and store its session once the holder lets go.  A wait that
    ends on a look that says "free" while the lock is refused tries again at
    once, many times, and gives up.  None when so, else what was seen."""
    out, status = waiter.sh("cat feed/%d.0 >>CALLER%d; PCBDAT=board.dat PCBNODE=%d TZ=UTC %s%s"
                            % (node, node, node, waiter.clock, waiter.program))
    if status != 0:
        return "the first run on %s ended %d: %s" % (waiter.name, status, out[-300:])
    said = holder.hold_start("callerlg.dat", "node")
    if said != "held":
        holder.hold_stop()
        return "the holder on %s said %r" % (holder.name, said)
    result = "/tmp/tb-wait-%d" % node if waiter.guest is not None else waiter.tag + "-wait"
    waiter.sh("cat feed/%d.1 >>CALLER%d; (PCBDAT=board.dat PCBNODE=%d TZ=UTC %stimeout 300 %s "
              ">%s.out 2>&1 </dev/null; echo $? >%s.rc) >/dev/null 2>&1 </dev/null &" % (
                  node, node, node, waiter.clock, waiter.program, result, result))
    held_from = time.monotonic()
    time.sleep(hold_seconds)
    holder.hold_stop()
    held = time.monotonic() - held_from
    out = ""
    deadline = time.monotonic() + 360
    while time.monotonic() < deadline:
        out, _ = waiter.sh("cat %s.rc 2>/dev/null && cat %s.out" % (result, result))
        if out.strip():
            break
        time.sleep(0.5)
    waiter.sh("rm -f %s.rc %s.out" % (result, result))
    if not out.strip():
        return "the node on %s did not end within 360 s of the holder letting go" % waiter.name
    status = int(out.split("\n", 1)[0])
    tries = out.count("Waiting 10 seconds. Please wait. Try # ")
    if status != 0:
        return "the node on %s ended %d after %d tries" % (waiter.name, status, tries)
    if tries < 1:
        return "the node on %s did not see the file held on %s" % (waiter.name, holder.name)
    # One try a pause of up to 10 seconds while held, and one to spare.
    if tries > 2 + int(held) // 10:
        return "the node on %s tried %d times in a hold of %.0f s" % (waiter.name, tries, held)
    return None


def waits(pairs, board, hold_seconds, report):
    """held_and_waited for each (holder, waiter) of pairs: {(holder, waiter):
    fault}."""
    Feed(board, range(1, len(pairs) + 1), 2)
    faults = {}
    for node, (holder, waiter) in enumerate(pairs, 1):
        fault = held_and_waited(holder, waiter, node, hold_seconds)
        faults[(holder.name, waiter.name)] = fault
        report("  wait   held on %-7s node on %-7s %s" % (
            holder.name, waiter.name, fault or "waited, then stored its session"))
    return faults


class Feed:
    """The sessions of each node, made in advance: node n's session k is the
    file feed/n.k, appended to its caller log CALLERn before its k-th run."""

    def __init__(self, board, nodes, sessions):
        os.makedirs(os.path.join(board, "feed"), exist_ok=True)
        with open(os.path.join(board, "board.dat"), "wb") as f:
            f.write(board_config("CALLER"))
        self.starts = {}  # (node, k) -> the offset of the session in the log
        for node in nodes:
            rng = random.Random("across-%d" % node)
            offset = 0
            for k in range(sessions):
                start = datetime.datetime(2026, 12, 24, 0, 0) + datetime.timedelta(minutes=k)
                lines = [SEPARATOR] if k == 0 else []
                first = offset + len(lines[0]) if lines else offset
                lines += session_lines(rng, "USER %02d" % node, start, 1)
                data = b"".join(lines)
                with open(os.path.join(board, "feed", "%d.%d" % (node, k)), "wb") as f:
                    f.write(data)
                self.starts[(node, k)] = first
                offset += len(data)


def node_script(nodes, sessions, program, prefix=""):
    """The shell loop of the nodes of one machine, all at once: each appends
    its next session to its log and runs, one session after the other.  One
    line "@run NODE K STATUS" a run, the run's last lines when it did not
    end 0."""
    loops = []
    for node in nodes:
        loops.append(
            "(for k in $(seq 0 {last}); do cat feed/{n}.$k >>CALLER{n}; "
            "PCBDAT=board.dat PCBNODE={n} TZ=UTC {prefix}timeout 600 {p} >/tmp/tb-run-{n} 2>&1; "
            "s=$?; echo \"@run {n} $k $s\"; [ $s = 0 ] || cat /tmp/tb-run-{n}; done) "
            ">/tmp/tb-node-{n} 2>&1 &".format(last=sessions - 1, n=node, p=program,
                                               prefix=prefix))
    return " ".join(loops) + " wait; cat " + " ".join("/tmp/tb-node-%d" % n for n in nodes)


RUN_LINE = re.compile(r"^@run (\d+) (\d+) (\d+)$", re.M)


def nodes_at_once(machines, plan, sessions, timeout):
    """plan: machine name -> its nodes.  The runs' statuses {(node, k):
    status}, their messages, each machine's nodes started at once, and the
    machines that did not answer in time (each run in a guest has a time of
    its own, so a run that hangs ends as a failed run; a machine that does
    not answer at all is the emulation's, on a machine too slow for it)."""
    results = {}
    texts = []
    slow = []
    lock = threading.Lock()

    def one(machine):
        script = node_script(plan[machine.name], sessions, machine.program, machine.clock)
        try:
            out, _ = machine.sh(script, timeout)
        except (TimeoutError, subprocess.TimeoutExpired) as e:
            out = "%s: no end: %s" % (machine.name, e)
            with lock:
                slow.append(machine.name)
        with lock:
            for m in RUN_LINE.finditer(out):
                results[(int(m.group(1)), int(m.group(2)))] = int(m.group(3))
            texts.append("%s:\n%s" % (machine.name, out))

    threads = [threading.Thread(target=one, args=(m,)) for m in machines if plan.get(m.name)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, "\n".join(texts), slow


def history_sessions(board):
    """(node, log start) of every call in the history, in its order."""
    with open(os.path.join(board, "callhist.dat"), "rb") as f:
        data = f.read()
    calls = []
    for at in range(HISTORY_HEADER, len(data) - HISTORY_RECORD + 1, HISTORY_RECORD):
        node = struct.unpack_from("<h", data, at)[0]
        log_start = struct.unpack_from("<I", data, at + 104)[0]
        calls.append((node, log_start))
    return calls


def judge(board, feed, results, expected_runs, stats):
    """The failures of one board after its nodes: every run ended 0 stored
    once, nothing twice, nothing that no run stored, the files sound."""
    failures = []
    for (node, k), status in sorted(results.items()):
        if status != 0:
            failures.append("node %d's run %d ended %d" % (node, k, status))
    if len(results) != expected_runs:
        failures.append("%d runs reported, %d started" % (len(results), expected_runs))
    check = subprocess.run([stats, "--check"], cwd=board, capture_output=True, timeout=120)
    sound = SOUND.search(check.stdout)
    if check.returncode != 0 or not sound:
        failures.append("tallyback-stats --check ended %d: %r %r" % (
            check.returncode, check.stdout[-400:], check.stderr[-400:]))
    calls = history_sessions(board)
    ended0 = {(node, feed.starts[(node, k)]) for (node, k), s in results.items() if s == 0}
    others = {(node, feed.starts[(node, k)]) for (node, k), s in results.items() if s != 0}
    seen = {}
    for call in calls:
        seen[call] = seen.get(call, 0) + 1
    twice = sorted(c for c, n in seen.items() if n > 1)
    lost = sorted(ended0 - set(seen))
    unknown = sorted(set(seen) - ended0 - others)
    if twice:
        failures.append("stored twice (node, log position): %s" % twice)
    if lost:
        failures.append("ended 0 but not stored (node, log position): %s" % lost)
    stored_failed = sorted(set(seen) & others)
    if stored_failed:
        failures.append("stored though its run did not end 0: %s" % stored_failed)
    if unknown:
        failures.append("stored but no run's session: %s" % unknown)
    if sound and int(sound.group(1)) != min(len(calls), 1001):
        failures.append("the ring holds %s calls, the history %d" % (sound.group(1), len(calls)))
    return failures, len(ended0), len(calls)
