#!/usr/bin/env bash
# Measures --install fanned out to many real peers (250 by default), each a
# simulated node with its own sshd, rsync and rpm, run from node1 RUNS times.
# Every run of every tool starts on fresh peers, with no ssh connection left
# from an earlier one, so each row is the same job from the same state.
#
# Per run and tool it prints the wall time, how many peers installed and
# failed, and the CPU time this host spent per peer: the tool and every
# process below it (ssh clients, rsync senders, ssh's shared-connection
# masters), counted by an accounting group of its own. A real cluster runs
# the peers' side (sshd, rsync receivers, rpm) on the peers; here it shares
# the same processors, so it is counted apart, by a group that holds every
# peer's sshd and what it starts: the peers' CPU per peer. Also the TCP
# connections opened per peer (the machine's count of active opens), each
# one an ssh handshake. For the installer also the part of that CPU time
# that is its own process, without its children ("itself"), and its peak
# memory, threads, descriptors and child processes.
#
#   bench/real_peers.sh [BUILD_DIR] [PEERS] [RUNS]
#
# RATE=RATE      the cluster sits behind one link of RATE (tc's units:
#                100mbit), every byte between node1 and its peers crossing
#                it (simcluster up --rate); QUEUE=TIME sets how long a packet
#                may wait in its queue (default 50ms). Each wall time then
#                comes with the link floor: what the copies must move over
#                the rate.
# SHARED=1       node1's ssh shares one connection per peer (ControlMaster,
#                as the README advises) for every tool below.
# PERSIST=TIME   with SHARED, ssh's ControlPersist (the README's by default).
# VARIANTS="NAME=DIR ..."  each run also runs each DIR/packager, another
#                build of the same sources: with
#                -DPACKAGER_CHILDREN_PER_PROCESSOR=0 there is no pacing,
#                and with -DPACKAGER_PEERS_COPYING_AT_ONCE=0 no turns on the
#                link (the build's packager_unbounded target has neither).
# REFERENCE=1    each run also does the same job (the platform-version
#                probe, both files copied, the completion line, rpm -U, the
#                version check) with pdsh/pdcp and with ClusterShell's clush
#                at a fan-out of 512, each step bounded by ten minutes, with
#                the CPU of each step: once as four steps (the platform
#                probe, the two copies, then one session for the rest) and
#                once as the installer's own eight steps, one fan-out each
#                (platform probe, cleanup, both copies, completion line,
#                package-manager probe, rpm -U, version check); and once more
#                as those eight steps with the installer's own command lines, each tool
#                starting them per peer through its exec worker (`pdsh -R
#                exec`, `clush -R exec`): `ssh root@PEER COMMAND` and
#                `rsync -az --timeout=6 FILE PEER:FILE`.
# COPIES="N ..." each run also copies the package to every peer with the
#                installer's own rsync command line, N copies at once
#                (xargs -P N), for each N: what the copies alone cost both
#                ends at each number of copies at once.
# HANDSHAKE=1    each run also times one `ssh root@PEER true` to every peer
#                at once: what one connection costs this host.
# PROFILE=DIR    each tool's run is also sampled machine-wide by perf
#                (99 Hz, into DIR): the CPU of every program on the
#                machine, both ends, by command name, top ten printed.
# TRACE=FILE     every ssh and rsync call of the installer's run N is timed
#                into FILE.N (bench/trace-calls.sh), and the run's phases
#                printed: when the plugin cleanup ended, when the first copy
#                started and when the last one ended.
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

# CPU accounting: cgroup v1's cpuacct, or v2's cpu.stat; nanoseconds.
if [ -w /sys/fs/cgroup/cpuacct/cgroup.procs ]; then
  cg_root=/sys/fs/cgroup/cpuacct
  cpu_ns() { cat "$1/cpuacct.usage"; }
elif [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  cg_root=/sys/fs/cgroup
  cpu_ns() { awk '/^usage_usec/ {print $2 * 1000}' "$1/cpu.stat"; }
else
  say "no cgroup CPU accounting here (/sys/fs/cgroup)"; exit 1
fi
groups=0
new_group() { # [NAME]: prints the path of a new, empty accounting group
  local group=$cg_root/$(basename "$work")-${1:-$((groups += 1))}
  mkdir "$group" && echo "$group" >> "$work/cgroups" && echo "$group"
}
end_group() { # GROUP: ends what is left in it (ssh masters) and removes it
  local group=$1 pids
  for _ in $(seq 50); do
    pids=$(cat "$group/cgroup.procs")
    [ -n "$pids" ] || break
    kill -TERM $pids 2>/dev/null || true
    sleep 0.1
  done
  rmdir "$group"
}

nodes=(node1:lang=en_US)
for ((i = 1; i <= peers; i++)); do nodes+=("peer$i"); done
peer_names=("${nodes[@]:1}")
say "bringing up node1 and $peers peers${RATE:+ behind one link of $RATE}"
started=$(date +%s)
"$simcluster" up "$cluster" ${RATE:+--rate "$RATE"} ${RATE:+${QUEUE:+--queue "$QUEUE"}} "${nodes[@]}" >/dev/null
say "up in $(( $(date +%s) - started )) s"
for ((i = 1; i <= peers; i++)); do "$simcluster" ip "$cluster" "peer$i"; done > "$work/peers"
"$simcluster" put "$cluster" node1 "$work/peers" /root/peers
"$simcluster" put "$cluster" node1 "$build/packager" /root/packager
variants=(${VARIANTS:-})
for variant in "${variants[@]}"; do
  "$simcluster" put "$cluster" node1 "$(cd "${variant#*=}" && pwd)/packager" "/root/packager-${variant%%=*}"
done
if [ -n "${SHARED:-}" ]; then
  sed "${PERSIST:+s/^\( *ControlPersist\) .*/\1 $PERSIST/}" "$root/bench/shared-connections.ssh_config" |
    "$simcluster" run "$cluster" node1 sh -c 'cat >> /root/.ssh/config'
fi
if [ -n "${TRACE:-}" ]; then
  "$simcluster" put "$cluster" node1 "$root/bench/trace-calls.sh" /root/trace.sh
  "$simcluster" run "$cluster" node1 bash /root/trace.sh
fi

# On node1: measure.sh COMMAND...: runs COMMAND with its output in /root/out
# and /root/err; prints the wall ms, its status, the peaks of resident KiB,
# threads, descriptors and child processes, sampled every 0.2 s by this
# script, which stays out of COMMAND's accounting group, the percentage
# of the machine's processor time that went idle meanwhile, and the bytes
# the cluster's loopback carried (behind a shaped link: the link's bytes,
# both directions, headers and retransmissions included). /root/started
# holds the start, in nanoseconds since the epoch.
printf '%s\n' '#!/bin/sh' \
  'idle() { awk "/^cpu / {print \$5 + \$6, \$2 + \$3 + \$4 + \$5 + \$6 + \$7 + \$8 + \$9}" /proc/stat; }' \
  'opens() { awk "/^Tcp: [0-9]/ {print \$6}" /proc/net/snmp; }' \
  'carried() { awk "/^ *lo:/ {print \$10}" /proc/net/dev; }' \
  'idle_before=$(idle) opens_before=$(opens) carried_before=$(carried)' \
  'start=$(date +%s%N)' 'echo $start > /root/started' '"$@" >/root/out 2>/root/err & pid=$!' \
  'threads=0 fds=0 rss=0 kids=0 own=0' \
  'while kill -0 $pid 2>/dev/null; do' \
  '  t=$(awk "/^Threads:/ {print \$2}" /proc/$pid/status 2>/dev/null)' \
  '  r=$(awk "/^VmHWM:/ {print \$2}" /proc/$pid/status 2>/dev/null)' \
  '  f=$(ls /proc/$pid/fd 2>/dev/null | wc -l)' \
  '  k=$(pgrep -c -P $pid)' \
  '  o=$(awk "{print \$14 + \$15}" /proc/$pid/stat 2>/dev/null)' \
  '  [ "${o:-0}" -gt $own ] && own=$o' \
  '  [ "${t:-0}" -gt $threads ] && threads=$t; [ "${f:-0}" -gt $fds ] && fds=$f' \
  '  [ "${r:-0}" -gt $rss ] && rss=$r; [ "${k:-0}" -gt $kids ] && kids=$k' \
  '  sleep 0.2' 'done' \
  'wait $pid; status=$?' \
  'wall=$(( ($(date +%s%N) - start) / 1000000 ))' \
  'idle_share=$(echo $idle_before $(idle) | awk "{printf \"%d\", 100 * (\$3 - \$1) / (\$4 - \$2)}")' \
  'echo $wall $status $rss $threads $fds $kids $idle_share $(( own * 10000000 )) $(( $(opens) - opens_before )) $(( $(carried) - carried_before ))' > "$work/measure.sh"
"$simcluster" put "$cluster" node1 "$work/measure.sh" /root/measure.sh

# Every peer's sshd, and so all that the peers run for a tool, goes into
# one accounting group, anew after each reset.
peer_group=$(new_group peers)
account_peers() {
  local name
  for name in "${peer_names[@]}"; do "$simcluster" pid "$cluster" "$name" > "$peer_group/cgroup.procs"; done
}
account_peers
fresh_peers() {
  "$simcluster" reset "$cluster" "${peer_names[@]}" >/dev/null
  account_peers
  "$simcluster" run "$cluster" node1 sh -c 'rm -f /root/.ssh/cm-*'
  peers_before=$(cpu_ns "$peer_group")
}
peers_cpu_since_reset() { per_peer $(( $(cpu_ns "$peer_group") - peers_before )); }
profiler=
profile_start() { # NAME
  [ -n "${PROFILE:-}" ] || return 0
  mkdir -p "$PROFILE"
  perf record -a -F 99 -q -o "$PROFILE/$(tr ' /' '__' <<<"$1").data" -- sleep 100000 2>/dev/null &
  profiler=$!
  sleep 0.5
}
profile_end() { # NAME
  [ -n "$profiler" ] || return 0
  kill -INT "$profiler"; wait "$profiler" || true
  profiler=
  perf report -i "$PROFILE/$(tr ' /' '__' <<<"$1").data" --sort comm --stdio -q 2>/dev/null |
    awk 'NF {print "  " $0; if (++n == 10) exit}' >&2
}
seconds() { awk -v m="$1" 'BEGIN {printf "%.1f", m / 1000}'; }
# The link's rate in bits per second, from tc's units.
rate_bits() {
  awk -v r="$1" 'BEGIN {
    n = r + 0; u = tolower(substr(r, length(n "") + 1))
    m = u == "kbit" ? 1e3 : u == "mbit" ? 1e6 : u == "gbit" ? 1e9 : u == "bit" ? 1 : 0
    if (m == 0) exit 1
    printf "%.0f", n * m }'
}
# " (link floor F s, R x floor; the link carried M MB, busy B s)" for a
# wall time in ms and the bytes the link carried: the floor is the bytes
# every peer's two copies move, over the link's rate; what the link carried
# adds the headers, the acknowledgements and the retransmissions. Empty
# without a shaped link.
floor_note() { # WALL_MS CARRIED_BYTES
  [ -n "${RATE:-}" ] || return 0
  local bytes
  bytes=$("$simcluster" run "$cluster" node1 sh -c 'stat -c %s /qo/data/local/vorn.rpm /qo/sbin/vorn' | awk '{s += $1} END {print s}')
  awk -v b="$bytes" -v p="$peers" -v r="$(rate_bits "$RATE")" -v w="$1" -v c="$2" \
    'BEGIN {f = b * p * 8 / r; printf " (link floor %.1f s, %.2f x floor; the link carried %.1f MB, busy %.1f s)", f, w / 1000 / f, c / 1e6, c * 8 / r}'
}
[ -z "${RATE:-}" ] || rate_bits "$RATE" >/dev/null || { say "RATE takes tc's units: 100mbit, 512kbit, 1gbit"; exit 1; }
per_peer() { awk -v n="$1" -v p="$peers" 'BEGIN {printf "%.3f", n / 1e9 / p}'; }

installer() { # RUN NAME BINARY
  local run=$1 name=$2 binary=$3 group wall status rss threads fds kids idle own opened carried ok cpu
  fresh_peers
  group=$(new_group)
  profile_start "$run $name"
  read -r wall status rss threads fds kids idle own opened carried < <("$simcluster" run "$cluster" node1 \
    sh /root/measure.sh sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "$binary" --install)
  profile_end "$run $name"
  cpu=$(cpu_ns "$group") peers_cpu=$(peers_cpu_since_reset)
  end_group "$group"
  out=$("$simcluster" get "$cluster" node1 /root/out)
  ok=$(grep -c '^Node .* installation successful$' <<<"$out" || true)
  printf 'run %d %-18s %d peers, %d installed, %d failed, status %d, wall %s s%s, %d%% idle, host CPU %s s/peer (itself %s), peers'"'"' CPU %s s/peer, %s connections/peer, peak %d MiB, %d threads, %d descriptors, %d child processes\n' \
    "$run" "$name:" "$peers" "$ok" $((peers - ok)) "$status" "$(seconds "$wall")" "$(floor_note "$wall" "$carried")" "$idle" "$(per_peer "$cpu")" "$(per_peer "$own")" "$peers_cpu" "$(per_peer $((opened * 1000000000)))" \
    $((rss / 1024)) "$threads" "$fds" "$kids"
  if [ "$ok" != "$peers" ]; then
    grep -v -e 'installation successful$' -e '^\[' <<<"$out" | sort | uniq -c | sort -rn | head -n 5 >&2 || true
  fi
}

phases() { # TRACE_FILE: where the copies fell in the run just measured
  local started
  started=$("$simcluster" get "$cluster" node1 /root/started)
  awk -v t0="$started" '
    BEGIN {t0 /= 1e9; first = -1}
    $1 == "ssh" && $NF ~ /\/plugins$/ && $3 - t0 > cleaned {cleaned = $3 - t0}
    $1 == "rsync" && (first < 0 || $2 - t0 < first) {first = $2 - t0}
    $1 == "rsync" && $3 - t0 > copied {copied = $3 - t0}
    END {printf "  the plugin cleanup ended at %.1f s, the first copy started at %.1f s, the last copy ended at %.1f s\n", cleaned, first, copied}' "$1" >&2
}

# The installer's own remote command lines, each in a file of its own on
# node1 (/root/cmd/NAME), byte for byte as the installer sends them, and
# for the eight-step references one fan-out each. Copied by hand: a step or
# a command line changed in the installer (NodeStep, src/install/node_board.h;
# the calls, src/install/distribution.cc and remote.cc) changes here too.
mkdir -p "$work/cmd"
cat > "$work/cmd/platform" <<'CMD'
line=; test -r /qo/version && IFS= read -r line < /qo/version; printf '%s\n' "$line"
CMD
echo 'rm -rf /qo/data/local/vorn/plugins' > "$work/cmd/cleanup"
cat > "$work/cmd/completion" <<'CMD'
grep -q -F -- "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source /etc/bash_completion.d/vorn-bash-completion.bash" "/root/.profile" || printf '%s\n' "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source /etc/bash_completion.d/vorn-bash-completion.bash" >> "/root/.profile"
CMD
echo 'test -f /usr/bin/rpm' > "$work/cmd/probe"
echo '/usr/bin/rpm --force -U /qo/data/local/vorn.rpm' > "$work/cmd/install"
echo '/qo/bin/vorn --version >/dev/null && echo INSTALLED' > "$work/cmd/check"
# The exec workers read %h as the peer and %% as a %. pdsh hands ssh the
# command as one argument (/root/cmd-NAME.exec); clush hands each peer's
# line to sh -c, so its line is the whole ssh call, quoted for the shell
# (/root/cmd-NAME.clush).
for name in platform cleanup completion probe install check; do
  sed 's/%/%%/g' "$work/cmd/$name" > "$work/cmd/$name.exec"
  sed "s/'/'\\\\''/g; s/^/ssh root@%h '/; s/\$/'/" "$work/cmd/$name.exec" > "$work/cmd/$name.clush"
  for form in "" .exec .clush; do
    "$simcluster" put "$cluster" node1 "$work/cmd/$name$form" "/root/cmd-$name$form"
  done
done
# What each peer runs after the copies, in one session: the installer's
# steps but the two probes (the platform's is a step of its own, before the
# copies).
job='grep -q -F -- "vorn-bash-completion" /root/.profile 2>/dev/null || echo "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source /etc/bash_completion.d/vorn-bash-completion.bash" >> /root/.profile; /usr/bin/rpm --force -U /qo/data/local/vorn.rpm 2>/dev/null && /qo/bin/vorn --version >/dev/null && echo INSTALLED'
reference() { # RUN NAME STEP... (each step one shell command on node1)
  local run=$1 name=$2 group wall=0 status=0 step_wall step_status step_idle step_opened step_carried opened=0 carried=0 idle_ms=0 cpu=0 before steps=() ok
  shift 2
  fresh_peers
  group=$(new_group)
  profile_start "$run $name"
  for step in "$@"; do
    before=$(cpu_ns "$group")
    read -r step_wall step_status _ _ _ _ step_idle _ step_opened step_carried < <("$simcluster" run "$cluster" node1 \
      sh /root/measure.sh sh -c 'echo $$ > "$0/cgroup.procs" && exec timeout 600 sh -c "$1"' "$group" "$step")
    wall=$((wall + step_wall)) idle_ms=$((idle_ms + step_wall * step_idle)) opened=$((opened + step_opened)) carried=$((carried + step_carried))
    [ "$step_status" = 0 ] || status=$step_status
    steps+=("$(per_peer $(( $(cpu_ns "$group") - before )))")
  done
  profile_end "$run $name"
  cpu=$(cpu_ns "$group") peers_cpu=$(peers_cpu_since_reset)
  end_group "$group"
  ok=$("$simcluster" run "$cluster" node1 sh -c 'grep -c "INSTALLED$" /root/out' || true)
  printf 'run %d %-18s %d peers, %d installed, %d failed, status %d%s, wall %s s%s, %d%% idle, host CPU %s s/peer (steps: %s), peers'"'"' CPU %s s/peer, %s connections/peer\n' \
    "$run" "$name:" "$peers" "$ok" $((peers - ok)) "$status" "$([ "$status" = 124 ] && echo ' (a step ended by the ten-minute bound)')" \
    "$(seconds "$wall")" "$(floor_note "$wall" "$carried")" $((idle_ms / wall)) "$(per_peer "$cpu")" "${steps[*]}" "$peers_cpu" "$(per_peer $((opened * 1000000000)))"
}

copies() { # RUN N: the installer's rsync of the package to every peer, N at once
  local run=$1 at_once=$2 group wall status cpu peers_cpu ok
  fresh_peers
  group=$(new_group)
  read -r wall status _ < <("$simcluster" run "$cluster" node1 sh /root/measure.sh \
    sh -c 'echo $$ > "$0/cgroup.procs" && xargs -P "$1" -I{} sh -c "rsync -az --timeout=6 /qo/data/local/vorn.rpm {}:/qo/data/local/vorn.rpm && echo COPIED" < /root/peers' "$group" "$at_once")
  cpu=$(cpu_ns "$group") peers_cpu=$(peers_cpu_since_reset)
  end_group "$group"
  ok=$("$simcluster" run "$cluster" node1 sh -c 'grep -c "COPIED$" /root/out' || true)
  printf 'run %d %-18s %d peers, %d copied, wall %s s, host CPU %s s/peer, peers'"'"' CPU %s s/peer\n' \
    "$run" "rsync, $at_once at once:" "$peers" "$ok" "$(seconds "$wall")" "$(per_peer "$cpu")" "$peers_cpu"
}

handshakes() { # RUN: one `ssh root@PEER true` to every peer at once
  local run=$1 group wall status ok cpu
  fresh_peers
  group=$(new_group)
  read -r wall status _ < <("$simcluster" run "$cluster" node1 sh /root/measure.sh \
    sh -c 'echo $$ > "$0/cgroup.procs" && while read -r p; do ssh "root@$p" true </dev/null && echo CONNECTED & done < /root/peers; wait' "$group")
  cpu=$(cpu_ns "$group") peers_cpu=$(peers_cpu_since_reset)
  end_group "$group"
  ok=$("$simcluster" run "$cluster" node1 sh -c 'grep -c "CONNECTED$" /root/out' || true)
  printf 'run %d %-18s %d peers, %d connected, wall %s s, host CPU %s s/peer, peers'"'"' CPU %s s/peer\n' \
    "$run" "ssh true:" "$peers" "$ok" "$(seconds "$wall")" "$(per_peer "$cpu")" "$peers_cpu"
}

if [ -n "${REFERENCE:-}" ]; then
  for tool in pdsh clush; do
    command -v "$tool" >/dev/null || { say "no $tool here (apt-get install pdsh clustershell)"; exit 1; }
  done
fi
say "$peers peers, ${SHARED:+shared connections${PERSIST:+ persisting $PERSIST}, }$(nproc) processors"
for ((run = 1; run <= runs; run++)); do
  # The installers take turns at going first: a run's place in the order
  # moved its time by a tenth here.
  builds=(packager "${variants[@]%%=*}")
  for ((k = 0; k < ${#builds[@]}; k++)); do
    name=${builds[(k + run - 1) % ${#builds[@]}]}
    if [ "$name" = packager ]; then
      installer "$run" packager /root/packager
      if [ -n "${TRACE:-}" ]; then
        "$simcluster" get "$cluster" node1 /tmp/trace > "$TRACE.$run"
        phases "$TRACE.$run"
        "$simcluster" run "$cluster" node1 rm -f /tmp/trace
      fi
    else
      installer "$run" "packager $name" "/root/packager-$name"
    fi
  done
  if [ -n "${REFERENCE:-}" ]; then
    reference "$run" "pdsh -f 512" \
      "export PDSH_RCMD_TYPE=ssh; pdsh -f 512 -w ^/root/peers \"\$(cat /root/cmd-platform)\"" \
      "export PDSH_RCMD_TYPE=ssh; pdcp -f 512 -w ^/root/peers /qo/data/local/vorn.rpm /qo/data/local/" \
      "export PDSH_RCMD_TYPE=ssh; pdcp -f 512 -w ^/root/peers /qo/sbin/vorn /qo/sbin/" \
      "export PDSH_RCMD_TYPE=ssh; pdsh -f 512 -w ^/root/peers '$job'"
    reference "$run" "clush -f 512" \
      "clush -f 512 --hostfile=/root/peers \"\$(cat /root/cmd-platform)\"" \
      "clush -f 512 --hostfile=/root/peers -c /qo/data/local/vorn.rpm --dest /qo/data/local/" \
      "clush -f 512 --hostfile=/root/peers -c /qo/sbin/vorn --dest /qo/sbin/" \
      "clush -f 512 --hostfile=/root/peers '$job'"
    pdsh="export PDSH_RCMD_TYPE=ssh; pdsh -f 512 -w ^/root/peers"
    pdcp="export PDSH_RCMD_TYPE=ssh; pdcp -f 512 -w ^/root/peers"
    reference "$run" "pdsh, 8 steps" "$pdsh \"\$(cat /root/cmd-platform)\"" "$pdsh \"\$(cat /root/cmd-cleanup)\"" \
      "$pdcp /qo/data/local/vorn.rpm /qo/data/local/" "$pdcp /qo/sbin/vorn /qo/sbin/" \
      "$pdsh \"\$(cat /root/cmd-completion)\"" "$pdsh \"\$(cat /root/cmd-probe)\"" \
      "$pdsh \"\$(cat /root/cmd-install)\"" "$pdsh \"\$(cat /root/cmd-check)\""
    clush="clush -f 512 --hostfile=/root/peers"
    reference "$run" "clush, 8 steps" "$clush \"\$(cat /root/cmd-platform)\"" "$clush \"\$(cat /root/cmd-cleanup)\"" \
      "$clush -c /qo/data/local/vorn.rpm --dest /qo/data/local/" "$clush -c /qo/sbin/vorn --dest /qo/sbin/" \
      "$clush \"\$(cat /root/cmd-completion)\"" "$clush \"\$(cat /root/cmd-probe)\"" \
      "$clush \"\$(cat /root/cmd-install)\"" "$clush \"\$(cat /root/cmd-check)\""
    pdsh="pdsh -R exec -f 512 -w ^/root/peers"
    reference "$run" "pdsh -R exec, 8 steps" "$pdsh ssh root@%h \"\$(cat /root/cmd-platform.exec)\"" \
      "$pdsh ssh root@%h \"\$(cat /root/cmd-cleanup.exec)\"" \
      "$pdsh rsync -az --timeout=6 /qo/data/local/vorn.rpm %h:/qo/data/local/vorn.rpm" \
      "$pdsh rsync -az --timeout=6 /qo/sbin/vorn %h:/qo/sbin/vorn" \
      "$pdsh ssh root@%h \"\$(cat /root/cmd-completion.exec)\"" "$pdsh ssh root@%h \"\$(cat /root/cmd-probe.exec)\"" \
      "$pdsh ssh root@%h \"\$(cat /root/cmd-install.exec)\"" "$pdsh ssh root@%h \"\$(cat /root/cmd-check.exec)\""
    clush="clush -R exec -f 512 --hostfile=/root/peers"
    reference "$run" "clush -R exec, 8 steps" "$clush \"\$(cat /root/cmd-platform.clush)\"" \
      "$clush \"\$(cat /root/cmd-cleanup.clush)\"" \
      "$clush 'rsync -az --timeout=6 /qo/data/local/vorn.rpm %h:/qo/data/local/vorn.rpm'" \
      "$clush 'rsync -az --timeout=6 /qo/sbin/vorn %h:/qo/sbin/vorn'" \
      "$clush \"\$(cat /root/cmd-completion.clush)\"" "$clush \"\$(cat /root/cmd-probe.clush)\"" \
      "$clush \"\$(cat /root/cmd-install.clush)\"" "$clush \"\$(cat /root/cmd-check.clush)\""
  fi
  for at_once in ${COPIES:-}; do copies "$run" "$at_once"; done
  [ -z "${HANDSHAKE:-}" ] || handshakes "$run"
done
