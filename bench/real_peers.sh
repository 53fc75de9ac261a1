#!/usr/bin/env bash
# Measures --install fanned out to many real peers (250 by default), each a
# simulated node with its own sshd, rsync and rpm, run from node1 RUNS times
# in a row: for each run the wall time, how many peers installed and
# failed, and the installer's peak memory, threads, descriptors and child
# processes. With REFERENCE=1, the same job (both files copied, the
# completion line, rpm -i, the version check) then runs on fresh peers with
# pdsh/pdcp and with ClusterShell's clush, each at a fan-out of 512 and
# bounded by ten minutes, for comparison.
# With TRACE=FILE, every ssh and rsync call of run N is timed into FILE.N
# (bench/trace-calls.sh).
#   bench/real_peers.sh [BUILD_DIR] [PEERS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
peers=${2:-250}
runs=${3:-2}
simcluster=$root/cluster/simcluster
source "$root/tools/guard.sh"
guard_work_dir packager-bench "$@"
cluster=$work/cluster

say() { printf 'real-peers: %s\n' "$*" >&2; }
nodes=(node1:lang=en_US)
for ((i = 1; i <= peers; i++)); do nodes+=("peer$i"); done
say "bringing up node1 and $peers peers"
started=$(date +%s)
"$simcluster" up "$cluster" "${nodes[@]}" >/dev/null
say "up in $(( $(date +%s) - started )) s"
"$simcluster" put "$cluster" node1 "$build/packager" /root/packager
if [ -n "${TRACE:-}" ]; then
  "$simcluster" put "$cluster" node1 "$root/bench/trace-calls.sh" /root/trace.sh
  "$simcluster" run "$cluster" node1 bash /root/trace.sh
fi

# One run: wall ms, then the peaks of resident KiB, threads, descriptors
# and child processes, sampled every 0.2 s.
printf '%s\n' '#!/bin/sh' \
  'start=$(date +%s%N)' '/root/packager --install >/root/out 2>/root/err & pid=$!' \
  'threads=0 fds=0 rss=0 kids=0' \
  'while kill -0 $pid 2>/dev/null; do' \
  '  t=$(awk "/^Threads:/ {print \$2}" /proc/$pid/status 2>/dev/null)' \
  '  r=$(awk "/^VmHWM:/ {print \$2}" /proc/$pid/status 2>/dev/null)' \
  '  f=$(ls /proc/$pid/fd 2>/dev/null | wc -l)' \
  '  k=$(pgrep -c -P $pid)' \
  '  [ "${t:-0}" -gt $threads ] && threads=$t; [ "${f:-0}" -gt $fds ] && fds=$f' \
  '  [ "${r:-0}" -gt $rss ] && rss=$r; [ "${k:-0}" -gt $kids ] && kids=$k' \
  '  sleep 0.2' 'done' \
  'wait $pid; status=$?' \
  'echo $(( ($(date +%s%N) - start) / 1000000 )) $status $rss $threads $fds $kids' > "$work/measured"
"$simcluster" put "$cluster" node1 "$work/measured" /root/measured

for ((run = 1; run <= runs; run++)); do
  say "run $run of $runs: --install to $peers peers"
  read -r wall status rss threads fds kids < <("$simcluster" run "$cluster" node1 sh /root/measured)
  out=$("$simcluster" get "$cluster" node1 /root/out)
  ok=$(grep -c '^Node .* installation successful$' <<<"$out" || true)
  printf 'run %d: %d peers, %d installed, %d failed, status %d, wall %.1f s, peak %d MiB, %d threads, %d descriptors, %d child processes\n' \
    "$run" "$peers" "$ok" $((peers - ok)) "$status" "$(awk -v m="$wall" 'BEGIN {print m / 1000}')" \
    $((rss / 1024)) "$threads" "$fds" "$kids"
  if [ -n "${TRACE:-}" ]; then
    "$simcluster" get "$cluster" node1 /tmp/trace > "$TRACE.$run"
    "$simcluster" run "$cluster" node1 rm -f /tmp/trace
  fi
  if [ "$ok" != "$peers" ]; then
    grep -v -e 'installation successful$' -e '^\[' <<<"$out" | sort | uniq -c | sort -rn | head -n 5 >&2 || true
  fi
done

[ -n "${REFERENCE:-}" ] || exit 0
for tool in pdsh clush; do
  command -v "$tool" >/dev/null || { say "no $tool here (apt-get install pdsh clustershell)"; exit 1; }
done
peer_names=("${nodes[@]:1}")
for ((i = 1; i <= peers; i++)); do "$simcluster" ip "$cluster" "peer$i"; done > "$work/peers"
"$simcluster" put "$cluster" node1 "$work/peers" /root/peers
# What each peer runs after the copies: the installer's own steps.
job='grep -q -F -- "vorn-bash-completion" /root/.profile 2>/dev/null || echo "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source /etc/bash_completion.d/vorn-bash-completion.bash" >> /root/.profile; /usr/bin/rpm --force -i /qo/data/local/vorn.rpm 2>/dev/null && /qo/bin/vorn --version >/dev/null && echo INSTALLED'
reference() { # NAME COMMAND...: wall time and installed peers of one job on fresh peers
  local name=$1; shift
  say "fresh peers for $name"
  "$simcluster" reset "$cluster" "${peer_names[@]}" >/dev/null
  local start out status
  start=$(date +%s%N)
  out=$("$simcluster" run "$cluster" node1 timeout 600 sh -c "$*" 2>&1) && status=0 || status=$?
  printf '%s: %d peers, %d installed, status %d%s, wall %.1f s\n' "$name" "$peers" \
    "$(grep -c 'INSTALLED$' <<<"$out" || true)" "$status" "$([ "$status" = 124 ] && echo ' (ended by the ten-minute bound)')" \
    "$(awk -v n="$(( $(date +%s%N) - start ))" 'BEGIN {print n / 1e9}')"
}
reference "pdsh -f 512" "export PDSH_RCMD_TYPE=ssh; pdcp -f 512 -w ^/root/peers /qo/data/local/vorn.rpm /qo/data/local/ && pdcp -f 512 -w ^/root/peers /qo/sbin/vorn /qo/sbin/ && pdsh -f 512 -w ^/root/peers '$job'"
reference "clush -f 512" "clush -f 512 --hostfile=/root/peers -c /qo/data/local/vorn.rpm --dest /qo/data/local/ && clush -f 512 --hostfile=/root/peers -c /qo/sbin/vorn --dest /qo/sbin/ && clush -f 512 --hostfile=/root/peers '$job'"
