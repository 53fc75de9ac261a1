#!/usr/bin/env bash
# Lets aarch64 programs run by their own path on this machine, through
# qemu-user registered with the kernel's binfmt_misc, for the end-to-end
# tests; then takes back exactly what it did. The registration is
# machine-wide: a registration that was already there is left alone.
#   aarch64-binfmt.sh on STATE_FILE | off STATE_FILE
set -euo pipefail
action=$1 state=$2
fs=/proc/sys/fs/binfmt_misc
entry=$fs/qemu-aarch64
case "$action" in
  on)
    : > "$state"
    if [ ! -e "$fs/register" ]; then
      mount -t binfmt_misc binfmt_misc "$fs"
    fi
    if [ ! -e "$entry" ]; then
      conf=/usr/lib/binfmt.d/qemu-aarch64.conf
      [ -f "$conf" ] || { echo "aarch64-binfmt: no $conf (install qemu-user-static)" >&2; exit 1; }
      cat "$conf" > "$fs/register"
      echo registered > "$state"
    fi
    grep -qx enabled "$entry" || { echo "aarch64-binfmt: $entry is not enabled" >&2; exit 1; }
    ;;
  off)
    if [ "$(cat "$state" 2>/dev/null)" = registered ] && [ -e "$entry" ]; then echo -1 > "$entry"; fi
    rm -f "$state"
    ;;
  *) echo "usage: aarch64-binfmt.sh on|off STATE_FILE" >&2; exit 2 ;;
esac
