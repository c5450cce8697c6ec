"""The guest machines of the board across machines: a small root (busybox,
the kernel's modules, the static programs, rpcbind and rpc.statd) made into
an initramfs, booted under QEMU on its user network, and driven one command
at a time over a virtio port."""
import glob
import os
import shutil
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# The modules a guest loads, in this order; modprobe tells each one's own
# dependencies.  cifs asks for its hashes and ciphers when it signs.
MODULES = ["virtio_pci", "virtio_net", "virtio_console", "sunrpc", "lockd", "nfs", "nfsv3",
           "nfsv4", "cmac", "sha512_generic", "ccm", "gcm", "ctr", "ecb", "md4", "des_generic",
           "cifs"]

# Programs of the host copied in with the shared libraries they load.
HOST_PROGRAMS = ["/usr/sbin/rpcbind", "/usr/sbin/rpc.statd", "/usr/sbin/sm-notify", "/sbin/mount.nfs"]


class Skip(Exception):
    """Something this machine lacks: the test cannot run here."""


def kernel():
    """The newest installed kernel with its modules: (image, version)."""
    for image in sorted(glob.glob("/boot/vmlinuz-*"), reverse=True):
        version = os.path.basename(image)[len("vmlinuz-"):]
        if os.path.isdir("/lib/modules/%s/kernel/fs/nfs" % version) and os.access(image, os.R_OK):
            return image, version
    raise Skip("no readable kernel in /boot with its NFS modules (linux-image-amd64)")


def module_files(version):
    """The module files, each once, in the order modprobe loads them."""
    files = []
    for name in MODULES:
        out = subprocess.run(["modprobe", "-S", version, "--show-depends", name],
                             capture_output=True, text=True)
        if out.returncode != 0:
            continue  # built into this kernel, or not in it at all
        for line in out.stdout.splitlines():
            parts = line.split()
            if parts[:1] == ["insmod"] and parts[1] not in files:
                files.append(parts[1])
    if not any(f.endswith("/cifs.ko") for f in files):
        raise Skip("the kernel %s has no cifs module" % version)
    return files


def shared_libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True)
    libs = []
    for line in out.stdout.splitlines():
        parts = line.split()
        path = parts[2] if len(parts) > 2 and parts[1] == "=>" else parts[0]
        if path.startswith("/"):
            libs.append(path)
    return libs


def copy_in(root, path, name=None):
    target = os.path.join(root, (name or path).lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(path, target)


def make_initramfs(work, programs):
    """The guests' initramfs in work; programs maps a name in /bin to a
    static program of the build.  The path of the kernel and of the image."""
    image, version = kernel()
    root = os.path.join(work, "root")
    for d in ("bin", "sbin", "etc", "proc", "sys", "dev", "run", "tmp", "mnt"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    copy_in(root, "/bin/busybox")
    copy_in(root, os.path.join(HERE, "guest_init.sh"), "/init")
    order = []
    for i, module in enumerate(module_files(version)):
        name = "/modules/%02d-%s" % (i, os.path.basename(module))
        copy_in(root, module, name)
        order.append(name)
    with open(os.path.join(root, "modules.order"), "w") as f:
        f.write("".join(m + "\n" for m in order))
    for program in HOST_PROGRAMS:
        copy_in(root, program, "/sbin/" + os.path.basename(program))
        for lib in shared_libraries(program):
            copy_in(root, lib)
    for name, path in programs.items():
        # Stripped: a smaller image unpacks sooner in an emulated guest.
        target = os.path.join(root, "bin", name)
        if subprocess.run(["strip", "-o", target, path], capture_output=True).returncode:
            copy_in(root, path, "/bin/" + name)
    with open(os.path.join(root, "etc/passwd"), "w") as f:
        f.write("root:x:0:0::/:/bin/sh\n_rpc:x:103:65534::/run:/bin/false\n"
                "statd:x:104:65534::/var/lib/nfs:/bin/false\nnobody:x:65534:65534::/:/bin/false\n")
    with open(os.path.join(root, "etc/group"), "w") as f:
        f.write("root:x:0:\nnogroup:x:65534:\n")
    with open(os.path.join(root, "etc/nsswitch.conf"), "w") as f:
        f.write("passwd: files\ngroup: files\nhosts: files\n")
    for name in ("/etc/netconfig", "/etc/protocols", "/etc/services", "/etc/rpc"):
        if os.path.exists(name):
            copy_in(root, name)
    initrd = os.path.join(work, "initrd.cpio")
    with open(initrd, "wb") as out:
        names = subprocess.run("find . -print0", shell=True, cwd=root, check=True,
                               capture_output=True).stdout
        subprocess.run(["cpio", "--null", "-o", "-H", "newc", "--quiet"], cwd=root, input=names,
                       stdout=out, check=True)
    return image, initrd


class Guest:
    """One machine: its QEMU process and its command port."""

    def __init__(self, work, name, image, initrd, accel):
        self.name = name
        self.socket_path = os.path.join(work, "%s.ctl" % name)
        self.console = os.path.join(work, "%s.console" % name)
        self.sock = None
        self.buffer = b""
        # The user network: the guest reaches the namespace's own loopback
        # as 10.0.2.2 and, the namespace having no other link, nothing else.
        self.process = subprocess.Popen(
            ["qemu-system-x86_64", "-accel", accel, "-m", "384", "-smp", "1", "-nodefaults",
             "-no-reboot", "-display", "none", "-monitor", "none",
             "-serial", "file:" + self.console, "-kernel", image, "-initrd", initrd,
             "-append", "console=ttyS0 panic=-1 quiet tb.host=%s" % name,
             "-netdev", "user,id=net0,net=10.0.2.0/24,host=10.0.2.2",
             "-device", "virtio-net-pci,netdev=net0", "-device", "virtio-serial-pci",
             "-chardev", "socket,id=ctl,path=%s,server=on,wait=off" % self.socket_path,
             "-device", "virtserialport,chardev=ctl,name=tb.ctl"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def console_text(self):
        try:
            with open(self.console, "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def wait_ready(self, timeout):
        """Until the guest's init says it is ready; False at the timeout or
        when QEMU ends."""
        end = time.monotonic() + timeout
        while time.monotonic() < end and self.process.poll() is None:
            if self.sock is None and os.path.exists(self.socket_path):
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    sock.connect(self.socket_path)
                    self.sock = sock
                except OSError:
                    sock.close()
            if self.sock is not None:
                try:
                    self.read_until(b"@@ready", min(1.0, max(0.1, end - time.monotonic())))
                    return True
                except TimeoutError:
                    pass
            else:
                time.sleep(0.05)
        return False

    def read_until(self, marker, timeout):
        end = time.monotonic() + timeout
        while True:
            at = self.buffer.find(marker)
            if at >= 0:
                nl = self.buffer.find(b"\n", at)
                if nl >= 0:
                    text, self.buffer = self.buffer[:nl + 1], self.buffer[nl + 1:]
                    return text
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("%s: no answer in %d s" % (self.name, timeout))
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise TimeoutError("%s: the command port closed" % self.name)
            self.buffer += data

    def send(self, command):
        self.sock.sendall(command.encode() + b"\n")

    def answer(self, timeout):
        """The output of the command sent, and its status."""
        text = self.read_until(b"@@end ", timeout)
        at = text.rfind(b"@@end ")
        return text[:at].decode("latin-1"), int(text[at + 6:].strip())

    def run(self, command, timeout=60):
        self.send(command)
        return self.answer(timeout)

    def stop(self):
        if self.sock is not None:
            self.sock.close()
        if self.process.poll() is None:
            self.process.kill()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
