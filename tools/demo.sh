#!/usr/bin/env bash
# The demonstration: a three-node simulated cluster (node3 offline), the
# installer copied onto node1 and run there with --install as an operator
# would, in a terminal so the progress bar redraws in place; then the
# installed tool answering on every online node; then tear-down.
#   tools/demo.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
lang=${DEMO_LANG:-zh_CN}
simcluster=$root/cluster/simcluster
# Ctrl-C or any other signal, in any phase, takes the cluster down.
source "$root/tools/guard.sh"
guard_work_dir packager-demo "$@"
cluster=$work

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

say "Bringing up node1 (a host without this machine's C++ libraries), node2 and node3 (listed offline)"
"$simcluster" up "$cluster/nodes" "node1:foreign,lang=$lang" "node2:lang=$lang" "node3:offline,lang=$lang"
"$simcluster" get "$cluster/nodes" node1 /cfs/.members

say "Copying the installer onto node1 and running: ./packager --install"
"$simcluster" put "$cluster/nodes" node1 "$build/packager" /root/packager
run=("$simcluster" run "$cluster/nodes" node1 sh -c 'cd /root && ./packager --install')
if [ -t 1 ]; then
  "${run[@]}"
else
  # No terminal here: run it in one under tmux and show the screen it left.
  session=packager-demo-$$
  echo "$session" > "$work/tmux-session"
  tmux new-session -d -s "$session" -x 160 -y 50 \
    "$(printf '%q ' "${run[@]}"); echo \"[exit status \$?]\"; sleep 600"
  for _ in $(seq 300); do
    tmux capture-pane -p -t "$session" | grep -q '^\[exit status' && break
    sleep 0.2
  done
  tmux capture-pane -p -t "$session" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
  tmux kill-session -t "$session"
fi

for node in node1 node2; do
  say "$node: vorn --version"
  "$simcluster" run "$cluster/nodes" "$node" /qo/sbin/vorn --version
done
say "Tearing the cluster down"
