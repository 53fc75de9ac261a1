#!/usr/bin/env bash
# What a run started right after an interrupted one meets on a node whose
# package step the interruption cut off.
#
# An interruption ends the installer's own ssh and rsync, but not what they
# started on a node: this host's package step is `ssh root@127.0.0.1 rpm -U`,
# a peer's `ssh root@PEER rpm -U`, and that rpm runs on under the node's
# sshd. The installer runs on node1; NODE's rpm (node1, this host, or node2,
# the peer) runs at a hundredth of a processor (a cgroup's CPU quota), so it
# is genuinely inside its transaction, holding rpm's lock and reading the
# package, when SIGTERM comes (the run is a background job, which ignores
# SIGINT); every rpm there logs its start, end and status in /run/rpm.log.
# Then, at once, a second run, as an operator would start it, and after
# both: what rpm's database and the files say.
#
#   bench/interrupted_rerun.sh [BUILD_DIR] [NODE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
node=${2:-node1}
simcluster=$root/cluster/simcluster
source "$root/tools/guard.sh"
guard_work_dir packager-rerun "$@"
cluster=$work/cluster
say() { printf 'interrupted-rerun: %s\n' "$*"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

[ -w /sys/fs/cgroup/cpu/cgroup.procs ] || { echo "interrupted-rerun: no cgroup v1 cpu controller here" >&2; exit 1; }
slow=/sys/fs/cgroup/cpu/$(basename "$work")-slow-rpm
mkdir "$slow" && echo "$slow" >> "$work/cgroups"
echo 100000 > "$slow/cpu.cfs_period_us"
echo 1000 > "$slow/cpu.cfs_quota_us"

"$simcluster" up "$cluster" node1:lang=en_US node2 >/dev/null
"$simcluster" put "$cluster" node1 "$build/packager" /root/packager
"$simcluster" run "$cluster" node1 sh -c "cat > /cfs/.members" <<EOF
{"nodelist": {"node1": {"id": 1, "online": 1, "ip": "$("$simcluster" ip "$cluster" node1)"},
              "node2": {"id": 2, "online": 1, "ip": "$("$simcluster" ip "$cluster" node2)"}}}
EOF
# NODE's rpm: the first package install (the interrupted run's) in the slow
# group; every one logged.
"$simcluster" run "$cluster" "$node" sh -c "cp /usr/bin/rpm /usr/bin/rpm.real && cat > /usr/bin/rpm && chmod 0755 /usr/bin/rpm" <<EOF
#!/bin/sh
case " \$* " in *" -U "*) ;; *) exec /usr/bin/rpm.real "\$@" ;; esac
if mkdir /run/first-rpm 2>/dev/null; then echo \$\$ > $slow/cgroup.procs; which=first; else which=second; fi
echo "\$which rpm -U starts at \$((\$(date +%s%N) / 1000000))" >> /run/rpm.log
/usr/bin/rpm.real "\$@" 2>> /run/rpm.log
status=\$?
echo "\$which rpm -U ends at \$((\$(date +%s%N) / 1000000)) with status \$status" >> /run/rpm.log
exit \$status
EOF

say "first run; SIGTERM (a background job ignores SIGINT) once $node's rpm has run for two seconds"
first_out=$work/first.out
"$simcluster" run "$cluster" node1 /root/packager --install > "$first_out" 2>&1 &
first=$!
for _ in $(seq 600); do
  "$simcluster" run "$cluster" "$node" test -d /run/first-rpm && break
  sleep 0.1
done
sleep 2
interrupted_at=$(now_ms)
pkill -TERM -x packager || true
wait "$first" && first_status=0 || first_status=$?
say "first run ended with status $first_status, $(( $(now_ms) - interrupted_at )) ms after SIGTERM:"
sed 's/^/    /' "$first_out" | grep -v '^\s*$' | tail -4
say "the first rpm still running when the second run starts: $("$simcluster" run "$cluster" "$node" sh -c 'pgrep -c -f ^/usr/bin/rpm.real || true')"

say "second run, at once"
second_started=$(now_ms)
"$simcluster" run "$cluster" node1 /root/packager --install > "$work/second.out" 2>&1 && second_status=0 || second_status=$?
second_ended=$(now_ms)
say "second run ended with status $second_status after $(( second_ended - second_started )) ms:"
grep -E 'success|failed|Failed' "$work/second.out" | sed 's/^/    /'

# Wait for the first rpm, however long its quota makes it: until every
# start in the log has its end.
for _ in $(seq 1200); do
  [ "$("$simcluster" run "$cluster" "$node" sh -c 'echo $(( $(grep -c " starts at " /run/rpm.log) - $(grep -c " ends at " /run/rpm.log) ))')" = 0 ] && break
  sleep 0.5
done
say "$node's rpm log, once every rpm there has ended (ms from the second run's start):"
"$simcluster" run "$cluster" "$node" cat /run/rpm.log | grep -v 'RPM should not be used\|assuming you know' |
  awk -v t0="$second_started" -v t1="$second_ended" '
  / at [0-9]+/ { for (i = 1; i <= NF; i++) if ($i == "at") { $(i + 1) = $(i + 1) - t0 " ms" } }
  { print "    " $0 } END { print "    (the second run ended at " t1 - t0 " ms)" }'
say "after both, on $node: rpm -q, rpm -V (files against the database), vorn --version"
"$simcluster" run "$cluster" "$node" sh -c '/usr/bin/rpm.real -q vorn 2>/dev/null; /usr/bin/rpm.real -V vorn 2>/dev/null && echo "rpm -V: every file as recorded"; /qo/sbin/vorn --version' | sed 's/^/    /' || true
