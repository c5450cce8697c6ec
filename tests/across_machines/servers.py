"""The file servers of the board across machines, inside the test's own
network namespace, all on its loopback: rpcbind and rpc.statd, nfs-ganesha
exporting the board's directory over NFSv3 (with its lock manager) and
NFSv4.1, and smbd sharing the same directory over SMB 3."""
import ctypes
import os
import signal
import socket
import subprocess
import sys
import time

NFS_PORT = 2049
MOUNT_PORT = 20048
NLM_PORT = 32803
SMB_PORT = 445
SMB_PASSWORD = "tallyback"

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """For every process the test starts: killed when the driver ends,
    however it ends."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def start(argv, log, env=None):
    out = open(log, "ab")
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env,
                            preexec_fn=die_with_parent, start_new_session=True)


def port_open(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_port(port, process, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if port_open(port):
            return True
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.1)
    return False


GANESHA = """NFS_CORE_PARAM {
    Protocols = 3, 4;
    Enable_NLM = true;
    Enable_RQUOTA = false;
    NFS_Port = %(nfs)d;
    MNT_Port = %(mount)d;
    NLM_Port = %(nlm)d;
}
NFSv4 {
    Graceless = true;
    Lease_Lifetime = 15;
    Minor_Versions = 1;
    RecoveryBackend = fs;
    RecoveryRoot = %(work)s/ganesha-recovery;
}
NFS_KRB5 { Active_krb5 = false; }
EXPORT {
    Export_Id = 1;
    Path = %(board)s;
    Pseudo = /board;
    Access_Type = RW;
    Squash = No_Root_Squash;
    Protocols = 3, 4;
    Transports = TCP;
    SecType = sys;
    FSAL { Name = VFS; }
}
LOG { Default_Log_Level = WARN; }
"""

SMB = """[global]
    server role = standalone server
    workgroup = TALLYBACK
    smb ports = %(smb)d
    interfaces = lo
    bind interfaces only = yes
    disable netbios = yes
    server min protocol = SMB3_00
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
    passdb backend = tdbsam:%(work)s/samba/passdb.tdb
    private dir = %(work)s/samba/private
    lock directory = %(work)s/samba/lock
    state directory = %(work)s/samba/state
    cache directory = %(work)s/samba/cache
    pid directory = %(work)s/samba/run
    ncalrpc dir = %(work)s/samba/ncalrpc
    binddns dir = %(work)s/samba/binddns
    log file = %(work)s/smbd.log
    log level = 1
%(extra)s
[board]
    path = %(board)s
    read only = no
    browseable = yes
"""


class Servers:
    """Started in order, each waited for on its port; stop() ends them all."""

    def __init__(self, work, board, smb_extra=""):
        self.work = work
        self.board = board
        self.smb_extra = smb_extra
        self.processes = []
        self.failed = []

    def log(self, name):
        return os.path.join(self.work, name + ".log")

    def start_rpc(self):
        os.makedirs("/run/rpcbind", exist_ok=True)
        rpcbind = start(["rpcbind", "-f", "-w"], self.log("rpcbind"))
        self.processes.append(rpcbind)
        if not wait_port(111, rpcbind, 20):
            return "rpcbind did not start"
        statd_dir = os.path.join(self.work, "statd")
        os.makedirs(os.path.join(statd_dir, "sm"), exist_ok=True)
        os.makedirs(os.path.join(statd_dir, "sm.bak"), exist_ok=True)
        statd = start(["rpc.statd", "-F", "--no-notify", "-P", statd_dir], self.log("statd"))
        self.processes.append(statd)
        return None

    def start_nfs(self):
        conf = os.path.join(self.work, "ganesha.conf")
        os.makedirs(os.path.join(self.work, "ganesha-recovery"), exist_ok=True)
        with open(conf, "w") as f:
            f.write(GANESHA % {"nfs": NFS_PORT, "mount": MOUNT_PORT, "nlm": NLM_PORT,
                               "work": self.work, "board": self.board})
        ganesha = start(["ganesha.nfsd", "-F", "-f", conf, "-L", self.log("ganesha"),
                         "-p", os.path.join(self.work, "ganesha.pid")], self.log("ganesha-out"))
        self.processes.append(ganesha)
        if not wait_port(NFS_PORT, ganesha, 60) or not wait_port(NLM_PORT, ganesha, 30):
            return "nfs-ganesha did not start (%s)" % self.tail("ganesha")
        return None

    def start_smb(self):
        for d in ("private", "lock", "state", "cache", "run", "ncalrpc", "binddns"):
            os.makedirs(os.path.join(self.work, "samba", d), exist_ok=True)
        conf = os.path.join(self.work, "smb.conf")
        with open(conf, "w") as f:
            f.write(SMB % {"smb": SMB_PORT, "work": self.work, "board": self.board,
                           "extra": self.smb_extra})
        made = subprocess.run(["smbpasswd", "-c", conf, "-a", "-s", "root"],
                              input=("%s\n%s\n" % (SMB_PASSWORD, SMB_PASSWORD)).encode(),
                              capture_output=True, timeout=60)
        if made.returncode != 0:
            return "smbpasswd failed: %r" % made.stderr[-300:]
        smbd = start(["smbd", "--foreground", "--no-process-group", "-s", conf],
                     self.log("smbd-out"))
        self.processes.append(smbd)
        if not wait_port(SMB_PORT, smbd, 60):
            return "smbd did not start (%s)" % self.tail("smbd")
        return None

    def tail(self, name):
        try:
            with open(self.log(name), "rb") as f:
                return f.read()[-400:].decode("latin-1")
        except OSError:
            return "no log"

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
        end = time.monotonic() + 5
        for p in reversed(self.processes):
            try:
                p.wait(timeout=max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                print("servers: %s did not end" % p.args[0], file=sys.stderr)
