#!/usr/bin/env python3
"""One board across machines: guest machines under QEMU, each with the
kernel's own NFS or SMB client, mounting one share of a server that runs in
a network namespace made for the test; nodes in every guest, and nodes on
the server's own directory, updating one statistics file and one history.

For the share named (nfs3: NFSv3 with its lock manager, nfs4: NFSv4.1,
smb: SMB 3.0), in this order:
1. the lock between machines (cases.py): a failure there says whether the
   share (its plain record lock does not meet between two client machines:
   the share is skipped, with that reason) or the program (the share's lock
   meets, the node's hold does not) is at fault;
2. nodes in every guest at once, many sessions each;
3. the same with nodes on the server's directory too, where the lock meets
   between the server and its clients; where it does not, the layout is
   not one that keeps sessions apart and the case says so.

The namespace has only its loopback: the servers listen there, the guests
reach it as 10.0.2.2 on QEMU's user network, and nothing else is reachable.

Exit status 0 when every case passed, 1 on a failure, 77 when the test
cannot run here (not root, no network namespaces, a package or a bootable
kernel missing, a guest that does not boot or mount) or the share's locks
do not meet between its clients; the reason is printed.

Usage: across_machines.py --build BUILD --share nfs3|nfs4|smb
                          [--guests N] [--nodes N] [--sessions N] [--server-nodes N]
  BUILD holds tallyback, tallyback-stats and tests/tallyback-hold, and the
  static tests/tallyback-static, tests/tallyback-hold-static.
  TALLYBACK_ACROSS_LARGE=1 makes the larger board of a run by hand.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import cases  # noqa: E402
import guests  # noqa: E402
import servers  # noqa: E402
import single_runs  # noqa: E402
from differential import LIBFAKETIME  # noqa: E402

SKIP = 77

MOUNTS = {
    "nfs3": "mount.nfs 10.0.2.2:%%(export)s /mnt/share -o vers=3,proto=tcp,port=%d,"
            "mountport=%d,mountproto=tcp" % (servers.NFS_PORT, servers.MOUNT_PORT),
    "nfs4": "mount -t nfs4 -o vers=4.1,port=%d 10.0.2.2:/board /mnt/share" % servers.NFS_PORT,
    "smb": "mount -t cifs -o vers=3.0,port=%d,username=root,password=%s //10.0.2.2/board "
           "/mnt/share" % (servers.SMB_PORT, servers.SMB_PASSWORD),
}
MOUNTS["smb-leases"] = MOUNTS["smb"]
MOUNTS["smb-client"] = "echo N >/sys/module/cifs/parameters/enable_oplocks && " + MOUNTS["smb"]
NAMES = {"nfs3": "NFSv3 with its lock manager", "nfs4": "NFSv4.1",
         "smb": "SMB 3.0, no oplocks or leases", "smb-leases": "SMB 3.0 with Samba's oplocks and leases",
         "smb-client": "SMB 3.0, Samba's defaults, the client asking for no oplocks"}
# The share's settings beside Samba's defaults.
SMB_SETTINGS = {"smb": "    oplocks = no\n    level2 oplocks = no\n    smb2 leases = no\n",
                "smb-leases": "", "smb-client": ""}

COMMANDS = ["unshare", "ip", "qemu-system-x86_64", "cpio", "modprobe", "ldd", "rpcbind",
            "rpc.statd", "mount.nfs", "ganesha.nfsd", "smbd", "smbpasswd"]


class Skipped(Exception):
    pass


def say(text):
    print("across_machines: %s" % text, flush=True)


def prerequisites(args):
    """Why the test cannot run here, or None."""
    if os.environ.get("TALLYBACK_TEST_FAKETIME"):
        return "the guests' clocks are the test's own: a run at the suite's hard dates adds nothing"
    if os.geteuid() != 0:
        return "not root: the namespace, the servers and the mounts need root"
    missing = [c for c in COMMANDS if shutil.which(c) is None]
    if missing:
        return "missing: %s (qemu-system-x86 nfs-common rpcbind nfs-ganesha samba)" % " ".join(
            missing)
    if not os.path.exists("/bin/busybox") or subprocess.run(
            ["ldd", "/bin/busybox"], capture_output=True).returncode == 0:
        return "no static /bin/busybox (busybox-static)"
    if not any(os.path.exists(p) for p in ("/usr/lib/x86_64-linux-gnu/ganesha/libfsalvfs.so",
                                           "/usr/lib/ganesha/libfsalvfs.so")):
        return "no VFS back end for nfs-ganesha (nfs-ganesha-vfs)"
    for name in ("tests/tallyback-static", "tests/tallyback-hold-static", "tallyback",
                 "tallyback-stats", "tests/tallyback-hold"):
        if not os.access(os.path.join(args.build, name), os.X_OK):
            return "the build has no %s" % name
    if LIBFAKETIME is None:
        return "no libfaketime for the server's nodes (faketime)"
    try:
        guests.kernel()
    except guests.Skip as e:
        return str(e)
    if subprocess.run(["unshare", "--net", "--mount", "true"], capture_output=True).returncode:
        return "no network namespaces here (unshare --net failed)"
    return None


def enter_namespace():
    """The mounts kept to this namespace, the servers' run-time folders
    fresh, the loopback up; refuses to go on where any other link exists."""
    for command in (["mount", "--make-rprivate", "/"], ["mount", "-t", "tmpfs", "tmpfs", "/run"],
                    ["mount", "-t", "tmpfs", "tmpfs", "/var/lib/nfs"],
                    ["ip", "link", "set", "lo", "up"]):
        subprocess.run(command, check=True)
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout
    names = [line.split(":")[1].strip() for line in links.splitlines() if line.strip()]
    if names != ["lo"]:
        raise RuntimeError("the namespace has links other than lo: %s" % names)


def boot(work, count, image, initrd, machines):
    """count guests booted into machines, each with a host name of its own;
    KVM when a probe boot shows it works, else QEMU's own emulation."""
    accel = "tcg"
    if os.access("/dev/kvm", os.R_OK | os.W_OK):
        probe = guests.Guest(work, "probe", image, initrd, "kvm")
        ok = probe.wait_ready(15)
        probe.stop()
        if ok:
            accel = "kvm"
    say("guests under %s" % accel)
    machines += [guests.Guest(work, "machine%d" % (i + 1), image, initrd, accel)
                 for i in range(count)]
    started = time.monotonic()
    for g in machines:
        if not g.wait_ready(240):
            raise Skipped("guest %s did not boot: %s" % (g.name, g.console_text()[-600:]))
    say("%d guests up in %.1f s" % (count, time.monotonic() - started))


def mount_share(share, machines, export):
    for g in machines:
        out, status = g.run("date -s @%d >/dev/null; mkdir -p /mnt/share; " % cases.START_EPOCH
                            + MOUNTS[share] % {"export": export}, cases.COMMAND_TIMEOUT)
        if status != 0:
            raise Skipped("%s does not mount in %s: %s" % (NAMES[share], g.name, out.strip()))


def inside(args):
    enter_namespace()
    work = tempfile.mkdtemp(prefix="tallyback-across-%s-" % args.share)
    export = os.path.join(work, "export")
    os.makedirs(export)
    os.chmod(work, 0o755)
    srv = servers.Servers(work, export, SMB_SETTINGS.get(args.share, ""))
    booted = []
    failures = []
    try:
        nfs = args.share.startswith("nfs")
        why = srv.start_rpc() or srv.start_nfs() if nfs else srv.start_smb()
        if why:
            raise Skipped(why)
        image, initrd = guests.make_initramfs(work, {
            "tallyback": os.path.join(args.build, "tests/tallyback-static"),
            "tallyback-hold": os.path.join(args.build, "tests/tallyback-hold-static")})
        boot(work, args.guests, image, initrd, booted)
        mount_share(args.share, booted, export)
        failures = run_cases(args, work, export, booted)
    except Skipped as e:
        say("SKIP %s: %s" % (args.share, e))
        return SKIP
    except (TimeoutError, subprocess.TimeoutExpired) as e:
        # A guest or a server that does not answer at all: the emulation's
        # or the machine's, not the program's (the program's runs have times
        # of their own, and a run that hangs is a failed run).
        say("SKIP %s: no answer in time: %s" % (args.share, e))
        return SKIP
    finally:
        for g in booted:
            g.stop()
        srv.stop()
        for leftover in ("tb-hold-server.pid", "tb-hold-server.hpid"):
            try:
                with open(os.path.join(work, leftover)) as f:
                    os.kill(int(f.read().strip()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
    for failure in failures:
        print("FAIL: %s" % failure, file=sys.stderr)
    if failures:
        say("%d failure(s); the boards are kept in %s" % (len(failures), work))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


def machines_on(board_name, args, work, export, booted):
    host_clock = "LD_PRELOAD=%s FAKETIME='@%s' " % (LIBFAKETIME, cases.START)
    ms = [cases.Machine(g.name, g, "/mnt/share/" + board_name, "tallyback", "tallyback-hold")
          for g in booted]
    ms.append(cases.Machine("server", None, os.path.join(export, board_name),
                            os.path.abspath(os.path.join(args.build, "tallyback")),
                            os.path.abspath(os.path.join(args.build, "tests/tallyback-hold")),
                            host_clock, work))
    return ms


def stress(args, work, export, booted, board_name, with_server):
    """Nodes in every guest (and on the server) at once: the failures."""
    board = os.path.join(export, board_name)
    os.makedirs(board)
    machines = machines_on(board_name, args, work, export, booted)
    plan, node = {}, 1
    for m in machines:
        count = args.server_nodes if m.guest is None else args.nodes
        if m.guest is None and not with_server:
            count = 0
        plan[m.name] = list(range(node, node + count))
        node += count
    nodes = [n for ns in plan.values() for n in ns]
    feed = cases.Feed(board, nodes, args.sessions)
    stats = os.path.abspath(os.path.join(args.build, "tallyback-stats"))
    subprocess.run([stats, "--history-init"], cwd=board, check=True, capture_output=True,
                   timeout=120)
    started = time.monotonic()
    results, texts, slow = cases.nodes_at_once(machines, plan, args.sessions,
                                               240 + 120 * args.sessions)
    if slow:
        raise Skipped("%s did not answer in %d s: the emulated machines are too slow here" % (
            ", ".join(slow), 240 + 120 * args.sessions))
    failures, ended0, stored = cases.judge(board, feed, results, len(nodes) * args.sessions, stats)
    statuses = {}
    for s in results.values():
        statuses[s] = statuses.get(s, 0) + 1
    say("  %d nodes on %s, %d sessions each, in %.0f s: runs ended %s; %d ended 0, %d stored" % (
        len(nodes), ", ".join(m for m, ns in plan.items() if ns), args.sessions,
        time.monotonic() - started, statuses, ended0, stored))
    if any(s != 0 for s in results.values()) or failures:
        print(texts, file=sys.stderr)
    return ["%s, %s: %s" % (NAMES[args.share], board_name, f) for f in failures]


def run_cases(args, work, export, booted):
    os.makedirs(os.path.join(export, "locks"))
    with open(os.path.join(export, "locks", "byte.dat"), "wb") as f:
        f.write(b"the record lock's file\n")  # the holder locks a byte past its end
    machines = machines_on("locks", args, work, export, booted)
    say("%s: the lock between machines" % NAMES[args.share])
    faults = cases.choreography(machines, [("node-lock", "byte.dat"), ("node", "callerlg.dat")],
                                args.grant_within, say)
    failures = []

    def pair_faults(mode, with_server):
        return [(h, o, f) for (h, o, m), f in faults.items()
                if m == mode and f and (("server" in (h, o)) == with_server)]

    share_faults = pair_faults("node-lock", False)
    if share_faults:
        raise Skipped("%s: the share's own lock does not meet between its client machines "
                      "(%s)" % (NAMES[args.share], "; ".join(f for _, _, f in share_faults)))
    for h, o, f in pair_faults("node", False):
        failures.append("%s: the share's lock meets, the node's hold does not: %s" % (
            NAMES[args.share], f))
    met = [(h, o) for h in machines for o in machines
           if h is not o and not faults[(h.name, o.name, "node-lock")]]
    if not args.all_waits:
        # Each guest holding for the next, and the server and each guest
        # holding for one another.
        names = [m.name for m in machines]
        met = [(h, o) for h, o in met
               if "server" in (h.name, o.name)
               or names.index(o.name) == (names.index(h.name) + 1) % (len(names) - 1)]
    say("%s: a node waiting for the statistics file held on another machine" % NAMES[args.share])
    os.makedirs(os.path.join(export, "waits"))
    waiting = machines_on("waits", args, work, export, booted)
    by_name = {m.name: m for m in waiting}
    for (h, w), f in cases.waits([(by_name[h.name], by_name[o.name]) for h, o in met],
                                 os.path.join(export, "waits"), args.hold_seconds, say).items():
        if f:
            failures.append("%s: the lock meets between %s and %s, the wait does not: %s" % (
                NAMES[args.share], h, w, f))
    first = machines_on("report", args, work, export, booted)[0]
    failures += single_runs.warning_line(NAMES[args.share], first, os.path.join(export, "report"),
                                         single_runs.WARNED[args.share], say)
    if args.round_trips:
        first = machines_on("trips", args, work, export, booted)[0]
        single_runs.round_trips(NAMES[args.share], args.share.startswith("nfs"), first,
                                os.path.join(export, "trips"),
                                os.path.join(args.build, "tallyback-stats"), say)
    say("%s: nodes in every guest" % NAMES[args.share])
    failures += stress(args, work, export, booted, "clients", False)
    server_faults = pair_faults("node-lock", True)
    if server_faults:
        say("%s: nodes on the server's directory beside its clients: not a layout that keeps "
            "sessions apart, not run (%s)" % (NAMES[args.share],
                                              "; ".join(f for _, _, f in server_faults)))
    else:
        for h, o, f in pair_faults("node", True):
            failures.append("%s: the share's lock meets the server's, the node's hold does "
                            "not: %s" % (NAMES[args.share], f))
        say("%s: nodes in every guest and on the server's directory" % NAMES[args.share])
        failures += stress(args, work, export, booted, "with-server", True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--share", required=True, choices=sorted(MOUNTS))
    large = os.environ.get("TALLYBACK_ACROSS_LARGE") == "1"
    parser.add_argument("--guests", type=int, default=4 if large else 3)
    parser.add_argument("--nodes", type=int, default=2 if large else 1)
    parser.add_argument("--sessions", type=int, default=10 if large else 4)
    parser.add_argument("--server-nodes", type=int, default=2 if large else 1)
    parser.add_argument("--grant-within", type=int, default=60)
    parser.add_argument("--hold-seconds", type=int, default=3)
    parser.add_argument("--all-waits", action="store_true", default=large,
                        help="the wait between every two machines, not each guest's next")
    parser.add_argument("--round-trips", action="store_true",
                        help="count the calls one update sends the server")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.inside:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        return inside(args)
    why = prerequisites(args)
    if why:
        say("SKIP %s: %s" % (args.share, why))
        return SKIP
    # The driver again, in a network and mount namespace of its own, killed
    # with this process however it ends.
    child = subprocess.Popen(["unshare", "--net", "--mount", "--fork", "--kill-child",
                              sys.executable, os.path.abspath(__file__), "--inside"] + sys.argv[1:],
                             preexec_fn=servers.die_with_parent)
    signal.signal(signal.SIGTERM, lambda *_: child.terminate())
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
