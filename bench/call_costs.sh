#!/usr/bin/env bash
# What each kind of remote call costs, the whole machine's processor time
# (both ends of the connection, which share this machine's processors on the
# simulated cluster) and wall time: node1 makes the call to each of PEERS
# peers in turn, three times over, over connections that are already up
# (ssh's ControlMaster), so no handshake is counted. The calls are the
# installer's own, and pdcp's for the same copy.
# The processor time is the whole machine's: run it on an otherwise idle one.
#   bench/call_costs.sh [BUILD_DIR] [PEERS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
peers=${2:-8}
simcluster=$root/cluster/simcluster
source "$root/tools/guard.sh"
guard_work_dir packager-calls "$@"
cluster=$work/cluster
command -v pdcp >/dev/null || { echo "call-costs: no pdcp here (apt-get install pdsh)" >&2; exit 1; }

nodes=(node1:lang=en_US)
for ((i = 1; i <= peers; i++)); do nodes+=("peer$i"); done
"$simcluster" up "$cluster" "${nodes[@]}" >/dev/null
for ((i = 1; i <= peers; i++)); do "$simcluster" ip "$cluster" "peer$i"; done > "$work/peers"
"$simcluster" put "$cluster" node1 "$work/peers" /root/peers
"$simcluster" put "$cluster" node1 "$build/packager" /root/packager
"$simcluster" run "$cluster" node1 sh -c 'cat >> /root/.ssh/config' < "$root/bench/shared-connections.ssh_config"
# node1 gets the files to copy; its peers get them too, and keep them, so
# every copy below first removes its target.
"$simcluster" run "$cluster" node1 /root/packager --install >/dev/null

cat > "$work/calls.sh" <<'CALLS'
busy() { awk '/^cpu / {print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat; }
hz=$(getconf CLK_TCK)
calls=$(( 3 * $(wc -l < /root/peers) ))
measure() { # NAME COMMAND (with $p the peer): per call, less the removal before it
  local name=$1 command=$2 busy_before start
  busy_before=$(busy) start=$(date +%s%N)
  for _ in 1 2 3; do
    while read -r p; do eval "$command" </dev/null >/dev/null 2>&1 || echo "$name failed on $p" >&2; done < /root/peers
  done
  printf '%-34s %4d ms processor time, %4d ms wall\n' "$name:" \
    $(( ($(busy) - busy_before) * 1000 / hz / calls - ${removal_cpu:-0} )) \
    $(( ($(date +%s%N) - start) / 1000000 / calls - ${removal_wall:-0} ))
}
while read -r p; do ssh "root@$p" true </dev/null; done < /root/peers
measure "ssh root@PEER true" 'ssh root@$p true'
read -r removal_cpu removal_wall < <(measure "removal" 'ssh root@$p rm -f /qo/data/local/vorn.rpm' | awk '{print $2, $6}')
measure "rsync -az --timeout=6 vorn.rpm" 'ssh root@$p rm -f /qo/data/local/vorn.rpm; rsync -az --timeout=6 /qo/data/local/vorn.rpm root@$p:/qo/data/local/vorn.rpm'
measure "rsync -a --timeout=6 vorn.rpm" 'ssh root@$p rm -f /qo/data/local/vorn.rpm; rsync -a --timeout=6 /qo/data/local/vorn.rpm root@$p:/qo/data/local/vorn.rpm'
measure "pdcp vorn.rpm" 'ssh root@$p rm -f /qo/data/local/vorn.rpm; PDSH_RCMD_TYPE=ssh pdcp -w $p /qo/data/local/vorn.rpm /qo/data/local/'
measure "rsync -az --timeout=6 vorn" 'ssh root@$p rm -f /qo/sbin/vorn; rsync -az --timeout=6 /qo/sbin/vorn root@$p:/qo/sbin/vorn'
measure "pdcp vorn" 'ssh root@$p rm -f /qo/sbin/vorn; PDSH_RCMD_TYPE=ssh pdcp -w $p /qo/sbin/vorn /qo/sbin/'
unset removal_cpu removal_wall
measure "ssh root@PEER rpm --force -U" 'ssh root@$p "/usr/bin/rpm --force -U /qo/data/local/vorn.rpm"'
measure "ssh root@PEER vorn --version" 'ssh root@$p "/qo/bin/vorn --version"'
CALLS
"$simcluster" put "$cluster" node1 "$work/calls.sh" /root/calls.sh
echo "$peers peers, calls over shared connections, $(nproc) processors"
"$simcluster" run "$cluster" node1 bash /root/calls.sh
