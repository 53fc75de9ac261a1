#!/usr/bin/env bash
# Runs inside a node's fresh mount and UTS namespaces (started by simcluster
# through unshare): builds the node's private root, an overlay of the host's
# root with a tmpfs upper layer, lays the node's files into it, and becomes
# the node's sshd (or, for a node that is down, an idle process that holds
# the namespace).
#   node-init.sh CLUSTER_DIR NAME
#
# Every test resets its nodes, so this runs thousands of times in a run of
# the tests: it starts only the programs it needs (mount, mkdir, readlink)
# and writes every small file with the shell's own builtins.
set -euo pipefail
cluster=$1 name=$2
state=$cluster/nodes/$name
# shellcheck source=/dev/null
source "$state/env"      # ip, sshd, rpm (real/busybox/broken), foreign, version, lang
# The node's mount namespace, recorded before the node starts any process
# of its own (its namespace keeper below): a tear-down at any moment finds
# whatever runs in it.
readlink /proc/self/ns/mnt > "$state/mntns"

# A node starts like a host: files its processes make are 0644.
umask 022
# write FILE MODE TEXT: FILE holds exactly TEXT; MODE is 600 (private from
# the start) or 644.
write() {
  [ "$2" = 644 ] || umask 077
  printf '%s' "$3" > "$1"
  umask 022
}
# copy SOURCE TARGET MODE, for the small text files laid onto the node.
copy() {
  local text=""
  IFS= read -r -d '' text <"$1" || true
  write "$2" "$3" "$text"
}

# The node's own name, set in its UTS namespace.
echo "$name" > /proc/sys/kernel/hostname
base=$cluster/mnt/$name
mkdir -p "$base"
mount -t tmpfs -o mode=0755 tmpfs "$base"
mkdir "$base"/{up,work,root}
mount -t overlay overlay -o "lowerdir=/,upperdir=$base/up,workdir=$base/work" "$base/root"
R=$base/root
mount --rbind /dev "$R/dev"
mount -t proc proc "$R/proc"
mount --rbind /sys "$R/sys"
mount -t tmpfs -o mode=0755 tmpfs "$R/run"
# A clean home for root: no inherited dot-files, no profile, an empty rpm
# database.
mount -t tmpfs -o mode=0700 tmpfs "$R/root"
mkdir -p "$R/run/sshd" "$R/etc/ssh/node" "$R/qo/bin" "$R/qo/sbin" "$R/qo/data/local" "$R/qo/cfg" "$R/cfs"
mkdir -m 0700 "$R/root/.ssh"

keys=$cluster/keys
copy "$keys/id_ed25519" "$R/root/.ssh/id_ed25519" 600
copy "$keys/id_ed25519.pub" "$R/root/.ssh/id_ed25519.pub" 644
copy "$keys/id_ed25519.pub" "$R/root/.ssh/authorized_keys" 600
write "$R/root/.ssh/config" 600 "Host 127.0.0.1 localhost $name
  HostName $ip
Host *
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
"

copy "$keys/host_key" "$R/etc/ssh/node/host_key" 600
# Key exchange by curve25519, as on the RPM-based hosts the installer is
# for: OpenSSH 9's default, sntrup761x25519, took 190 ms of processor time
# a connection here against 99 ms, and the tests open thousands.
IFS= read -r -d '' sshd_config <<CONF || true
ListenAddress $ip
HostKey /etc/ssh/node/host_key
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
UseDNS no
PidFile /run/sshd.pid
AuthorizedKeysFile .ssh/authorized_keys
MaxStartups 1000:30:2000
MaxSessions 1000
PrintMotd no
LogLevel ERROR
Subsystem sftp internal-sftp
KexAlgorithms curve25519-sha256,curve25519-sha256@libssh.org
CONF
write "$R/etc/ssh/node/sshd_config" 644 "$sshd_config"

# Every name lookup stays on the machine.
copy "$cluster/hosts" "$R/etc/hosts" 644
printf 'passwd: files\ngroup: files\nshadow: files\nhosts: files\n' > "$R/etc/nsswitch.conf"
echo "$name" > "$R/etc/hostname"

# The platform's directories and files.
copy "$cluster/members.json" "$R/cfs/.members" 644
[ -z "${version-}" ] || printf '%s\n' "$version" > "$R/qo/version"
[ -z "${lang-}" ] || printf '%s\n' "$lang" > "$R/qo/cfg/language_and_region.ini"

case "${rpm:-real}" in
  busybox)
    # No /usr/bin/rpm (test -f fails on a character device), and at the
    # platform's fallback path busybox's own rpm applet, chosen by the name
    # it is called by: it unpacks a package and keeps no database.
    mkdir "$R/qo/bin/busybox"
    : > "$R/qo/bin/busybox/rpm"
    mount --bind /bin/busybox "$R/qo/bin/busybox/rpm"
    mount --bind /dev/null "$R/usr/bin/rpm"
    ;;
  broken)
    rm -f "$R/usr/bin/rpm"
    printf '#!/bin/sh\necho "error: rpm database is damaged on %s" >&2\nexit 1\n' "$name" > "$R/usr/bin/rpm"
    chmod 0755 "$R/usr/bin/rpm"
    ;;
esac

# A host of another distribution: the build machine's C++ and YAML libraries
# are not there (reading them gives nothing), so only a program that carries
# them starts. ssh, rsync and rpm do not need them.
# The search runs once a cluster, not at every start of a foreign node.
if [ "${foreign:-no}" = yes ]; then
  if [ ! -f "$cluster/foreign-libraries" ]; then
    find /usr/lib /usr/local/lib -type f \( -name 'libstdc++.so*' -o -name 'libyaml-cpp.so*' \) -print0 \
      > "$cluster/foreign-libraries.new"
    mv "$cluster/foreign-libraries.new" "$cluster/foreign-libraries"
  fi
  while IFS= read -r -d '' lib; do mount --bind /dev/null "$R$lib"; done <"$cluster/foreign-libraries"
fi

# A process that holds the node's namespaces until tear-down, whatever a
# test does to its sshd: the tear-down finds the node's processes by mount
# namespace, and a namespace that emptied could be given to another
# cluster's new node, whose processes the tear-down would then end.
[ -L "$state/ns-keeper" ] || ln -s "$(type -P sleep)" "$state/ns-keeper"
"$state/ns-keeper" infinity </dev/null >/dev/null 2>&1 &

# This process becomes the node's sshd: its pid and mount namespace are the
# node's handle for running commands and for tear-down.
echo $$ > "$state/pid"
: > "$state/ready"
if [ "${sshd:-yes}" = yes ]; then
  exec chroot "$R" /usr/sbin/sshd -D -e -f /etc/ssh/node/sshd_config 2>>"$state/sshd.log"
else
  exec chroot "$R" sleep infinity
fi
