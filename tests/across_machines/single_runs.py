"""Single runs on a share, each on a board of its own: the report's line for
locks that may stay on the machine, and (by hand) the calls that one update
sends the server."""
import os
import re
import subprocess

import cases

# Whether a node's report on the share says its locks may stay on the
# machine: an SMB client that asks for leases cannot tell whether the server
# grants them.
WARNED = {"nfs3": False, "nfs4": False, "smb": True, "smb-leases": True, "smb-client": False}
WARNING = ("Warning: callerlg.dat lies on an SMB share whose client asks for leases (cifs "
           "enable_oplocks=Y), under which it may keep its locks on this machine: nodes on "
           "other machines may update it at the same time as this one\n")

RUN = "PCBDAT=board.dat PCBNODE=1 TZ=UTC %s"


def warning_line(share, machine, board, warned, report):
    """One run: the line, where and only where the client can tell; the
    failures."""
    os.makedirs(board)
    cases.Feed(board, [1], 1)
    out, status = machine.sh("cat feed/1.0 >>CALLER1; " + RUN % machine.program)
    shown = WARNING in out
    report("%s: the report's line for locks that may stay on the machine: %s" % (
        share, "shown" if shown else "not shown"))
    if status != 0:
        return ["%s: a node's run in %s ended %d: %s" % (share, machine.name, status, out[-400:])]
    other = "Warning: " in out.replace(WARNING, "")
    if shown != warned or other:
        return ["%s: the report %s the line for locks that may stay on the machine: %r" % (
            share, "has" if shown or other else "lacks", out[-600:])]
    return []


def nfs_ops(text):
    """The share's per-operation counts in /proc/self/mountstats."""
    block = text[text.find("/mnt/share"):]
    block = block[block.find("per-op statistics"):]
    table = {}
    for line in block.splitlines()[1:]:
        parts = line.split()
        if not parts or not parts[0].endswith(":"):
            break
        table[parts[0][:-1]] = int(parts[1])
    return table


def smb_ops(text):
    """The share's commands in /proc/fs/cifs/Stats ("Creates: 3 total 0
    failed")."""
    return {name: int(count)
            for name, count in re.findall(r"(\w+): (\d+) (?:total|sent)", text)}


def round_trips(share, nfs, machine, board, stats, report):
    """One update of an existing statistics file and history, alone on the
    share: the calls its client sent the server, from the client's own
    counters."""
    os.makedirs(board)
    cases.Feed(board, [1], 2)
    subprocess.run([stats, "--history-init"], cwd=board, check=True, capture_output=True,
                   timeout=120)
    counters = "/proc/self/mountstats" if nfs else "/proc/fs/cifs/Stats"
    run = RUN % machine.program + " >/dev/null"
    machine.sh("cat feed/1.0 >>CALLER1; %s; cat feed/1.1 >>CALLER1" % run)
    out, _ = machine.sh("cat %s >/tmp/tb-before; %s; cat %s >/tmp/tb-after; echo @before; "
                        "cat /tmp/tb-before; echo @after; cat /tmp/tb-after" % (counters, run,
                                                                                counters))
    before, after = out.split("@after\n")
    before = before.split("@before\n")[1]
    ops = nfs_ops if nfs else smb_ops
    a, b = ops(before), ops(after)
    sent = {k: b[k] - a.get(k, 0) for k in b if b[k] != a.get(k, 0)}
    report("%s: one update alone, the calls sent to the server: %s (%d in all)" % (
        share, ", ".join("%s %d" % kv for kv in sorted(sent.items())), sum(sent.values())))
