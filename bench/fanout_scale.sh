#!/usr/bin/env bash
# Measures a full installation fanned out to many peers (2,000 by default)
# with stub transports: wall time and the installer's peak memory.
#   bench/fanout_scale.sh [BUILD_DIR] [PEERS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
peers=${2:-2000}
simcluster=$root/cluster/simcluster
source "$root/bench/stubs.sh"
source "$root/tools/guard.sh"
guard_work_dir packager-bench "$@"
dir=$work
"$simcluster" up "$dir/cluster" node1:lang=en_US
lay_stubs "$simcluster" "$dir/cluster" node1 "$build/fanout_stub"
members_json node1 "$peers" > "$dir/members.json"
"$simcluster" put "$dir/cluster" node1 "$dir/members.json" /cfs/.members
"$simcluster" put "$dir/cluster" node1 "$build/packager" /root/packager
"$simcluster" run "$dir/cluster" node1 /usr/bin/time -f 'wall %e s, peak memory %M KiB' \
  /root/packager --install >"$dir/out" 2>"$dir/err" || true
echo "peers: $peers"
echo "succeeded: $(grep -c '^Node .* installation successful' "$dir/out")"
echo "failed: $(grep -c 'failed to distribute files' "$dir/out")"
tail -n 1 "$dir/err"
