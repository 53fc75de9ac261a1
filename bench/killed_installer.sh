#!/usr/bin/env bash
# What outlives an installer that is itself killed (SIGKILL, as the OOM
# killer sends it), where no watch can end its children.
#
# The installer runs on node1 with root's ssh configured to share
# connections (ControlMaster auto, ControlPersist 10m, as the README
# suggests); node2's and node3's receiving rsync never answer, so both
# copies are in flight. Once node1 runs an rsync for each peer, the
# installer gets SIGKILL. Then, every half second for 30 s: which of the
# processes that were below it still run (by pid, with their start time, so
# a reused pid is not taken for one), and whether the host's installation
# lock is free.
#
#   bench/killed_installer.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
simcluster=$root/cluster/simcluster
source "$root/tools/guard.sh"
guard_work_dir packager-killed "$@"
cluster=$work/cluster
say() { printf 'killed-installer: %s\n' "$*"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Every process below `pid`, one "pid start-time comm state args" a line
# (state Z: a child that has ended and waits to be reaped).
descendants() {
  local child
  for child in $(ps -eo pid=,ppid= | awk -v root="$1" '
      { parent[$1] = $2 }
      END { for (p in parent) { q = parent[p]; while (q != root && q in parent && q > 1) q = parent[q]; if (q == root) print p } }' |
      sort -n); do
    printf '%s %s %s %s %s\n' "$child" "$(awk '{print $22}' /proc/"$child"/stat 2>/dev/null || true)" \
      "$(cat /proc/"$child"/comm 2>/dev/null || true)" "$(awk '{print $3}' /proc/"$child"/stat 2>/dev/null || true)" \
      "$(cat /proc/"$child"/cmdline 2>/dev/null | tr '\0' ' ' | cut -c1-90)"
  done
}
alive() { # PID START
  [ "$(awk '{print $22}' /proc/"$1"/stat 2>/dev/null)" = "$2" ]
}

"$simcluster" up "$cluster" node1:lang=en_US node2 node3 >/dev/null
"$simcluster" put "$cluster" node1 "$build/packager" /root/packager
"$simcluster" run "$cluster" node1 sh -c "cat > /cfs/.members" <<EOF
{"nodelist": {"node1": {"id": 1, "online": 1, "ip": "$("$simcluster" ip "$cluster" node1)"},
              "node2": {"id": 2, "online": 1, "ip": "$("$simcluster" ip "$cluster" node2)"},
              "node3": {"id": 3, "online": 1, "ip": "$("$simcluster" ip "$cluster" node3)"}}}
EOF
"$simcluster" run "$cluster" node1 sh -c 'cat >> /root/.ssh/config' <<'EOF'
Host *
  ControlMaster auto
  ControlPath ~/.ssh/cm-%r@%h:%p
  ControlPersist 10m
EOF
for node in node2 node3; do
  "$simcluster" run "$cluster" "$node" sh -c "printf '#!/bin/sh\nexec sleep 1000\n' > /usr/bin/rsync"
done

"$simcluster" run "$cluster" node1 /root/packager --install > "$work/run.out" 2>&1 &
runner=$!
installer=
for _ in $(seq 1200); do
  # simcluster run ends in an exec of the command, or starts it below.
  if [ "$(cat /proc/"$runner"/comm 2>/dev/null || true)" = packager ]; then
    installer=$runner
  else
    installer=$(descendants "$runner" | awk '$3 == "packager" { print $1; exit }')
  fi
  [ -n "$installer" ] && [ "$(descendants "$installer" | awk '$3 == "rsync"' | wc -l)" -ge 2 ] && break
  sleep 0.1
done
[ -n "$installer" ] || { say "the installer never started"; exit 1; }
sleep 1
descendants "$installer" > "$work/below"
say "below the installer (pid $installer) when it gets SIGKILL, with how long each has run:"
awk -v up="$(cut -d' ' -f1 /proc/uptime)" -v hz="$(getconf CLK_TCK)" \
  '{ age = int((up - $2 / hz) * 1000); $2 = ""; print "    " $0 " (" age " ms)" }' "$work/below"
say "(state Z: ended, waiting to be reaped; the one that would reap it is the installer)"
lock_free() {
  "$simcluster" run "$cluster" node1 python3 -c '
import fcntl, os, sys
fd = os.open("/run/packager.lock", os.O_RDWR)
try:
    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    sys.exit(1)' 2>/dev/null
}
killed_at=$(now_ms)
kill -KILL "$installer"
wait "$runner" || true
lock_said=
declare -A ended=()
for _ in $(seq 60); do
  t=$(( $(now_ms) - killed_at ))
  if [ -z "$lock_said" ] && lock_free; then lock_said=1; say "the host lock is free at $t ms"; fi
  while read -r pid start comm rest; do
    [ -n "${ended[$pid]:-}" ] && continue
    alive "$pid" "$start" || { ended[$pid]=1; say "ended at $t ms: $pid $comm $rest"; }
  done < "$work/below"
  [ "${#ended[@]}" -eq "$(wc -l < "$work/below")" ] && break
  sleep 0.5
done
[ -n "$lock_said" ] || say "the host lock is still held 30 s after the kill"
say "still running 30 s after the kill:"
while read -r pid start comm rest; do
  if alive "$pid" "$start"; then printf '    %s %s %s (parent now %s)\n' "$pid" "$comm" "$rest" "$(awk '{print $4}' /proc/"$pid"/stat 2>/dev/null || true)"; fi
done < "$work/below"
ip2=$("$simcluster" ip "$cluster" node2)
say "the same rsync alone, started by hand to node2, whose receiving rsync never answers:"
started=$(now_ms)
"$simcluster" run "$cluster" node1 /usr/bin/rsync -az --timeout=6 /qo/data/local/vorn.rpm "$ip2:/qo/data/local/vorn.rpm" \
  > "$work/rsync.out" 2>&1 && status=0 || status=$?
say "it ended after $(( $(now_ms) - started )) ms with status $status: $(tr '\n' ' ' < "$work/rsync.out")"
