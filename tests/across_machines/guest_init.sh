#!/bin/busybox sh
# The init of a guest machine of the board across machines: the kernel's
# modules loaded in the order the host's modprobe gave (/modules.order), the
# network on QEMU's user network (the guest is 10.0.2.15, the namespace's
# loopback is 10.0.2.2), the host name and NFSv4 client id from the kernel's
# command line (tb.host=NAME), rpcbind and rpc.statd for NFSv3's locks, then
# the commands of the driver, one a line, read from the virtio port
# tb.ctl.  Each command's output goes back on the port, followed by a line
# "@@end STATUS".
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mkdir -p /tmp /var/lib/nfs/sm /var/lib/nfs/sm.bak /mnt/v3 /mnt/v4 /mnt/smb
for word in $(cat /proc/cmdline); do
    case "$word" in tb.host=*) host=${word#tb.host=} ;; esac
done
hostname "$host"
echo "127.0.0.1 localhost $host" >/etc/hosts
while read -r module options; do
    insmod "$module" $options || echo "guest: insmod $module failed"
done </modules.order
[ -e /sys/module/nfs/parameters/nfs4_unique_id ] &&
    echo "tallyback-$host" >/sys/module/nfs/parameters/nfs4_unique_id
ip link set lo up
ip link set eth0 up
ip addr add 10.0.2.15/24 dev eth0
ip route add default via 10.0.2.2
/sbin/rpcbind -w || echo "guest: rpcbind failed"
/sbin/rpc.statd --no-notify || echo "guest: rpc.statd failed"
port=""
for _ in $(seq 100); do
    for p in /dev/vport*; do
        [ -e "$p" ] && [ "$(cat /sys/class/virtio-ports/${p#/dev/}/name 2>/dev/null)" = tb.ctl ] &&
            port=$p
    done
    [ -n "$port" ] && break
    sleep 0.1
done
echo "guest $host up"
exec 3<>"$port"
echo "@@ready $host" >&3
while read -r line <&3; do
    sh -c "$line" >&3 2>&1 </dev/null
    echo "@@end $?" >&3
done
poweroff -f
