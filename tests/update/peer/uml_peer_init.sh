#!/bin/sh
# Init of the peer machine: a user-mode Linux guest over the host's files
# (read-only), with its own tmpfs for /tmp, /run and /etc/ppp, the PPP
# modules, and the test's folder at /tmp/share. It then runs each line the
# test writes to its console and answers "@@done STATUS".
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mount -t tmpfs etcppp /etc/ppp
mkdir -p /dev/pts /tmp/share
mount -t devpts devpts /dev/pts
mount -t hostfs none /tmp/share -o "$peer_dir"
modules=/usr/lib/uml/modules/$(uname -r)/kernel
for m in drivers/net/slip/slhc drivers/net/ppp/ppp_generic lib/crc-ccitt drivers/net/ppp/ppp_async \
         drivers/net/ppp/pppox drivers/net/ppp/pppoe; do
  insmod "$modules/$m.ko" || echo "insmod $m failed"
done
ip link set lo up
ip link set vec0 up
stty -echo 2>/dev/null
echo "@@ready"
while read -r line; do
  eval "$line"
  echo "@@done $?"
done
poweroff -f
