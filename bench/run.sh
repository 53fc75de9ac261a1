#!/usr/bin/env bash
# make bench: the installer's own costs against the best this machine
# allows, each as a ratio within one run (the two sides alternate, round
# after round, and medians are quoted), printed as one table and written to
# BUILD/bench.json. Everything runs inside a simulated cluster, which any
# signal, in any phase, takes down. Each part says how long it took.
#   bench/run.sh [BUILD_DIR] [PART...]
# PART is startup, write, memory, fanout, latency or real (default: all of
# them); FANOUT_SIZES lists the stub fan-out's peer counts (default 1 64 512
# 2048). A row whose ratio misses its target is marked MISSED, and the last
# line names every such row.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
simcluster=$root/cluster/simcluster
source "$root/bench/stubs.sh"
source "$root/tools/guard.sh"
guard_work_dir packager-bench "$@"
cluster=$work/cluster
parts=("${@:2}")
((${#parts[@]})) || parts=(startup write memory fanout latency real)
fanout_sizes=${FANOUT_SIZES:-1 64 512 2048}

say() { printf 'bench: %s\n' "$*" >&2; }
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }
bench_start=$(date +%s)
durations=()
part_start=$bench_start
# Ends the current part: says how long it took, and starts the clock for the next.
part_done() {
  local now; now=$(date +%s)
  durations+=("$1 $((now - part_start)) s")
  say "$1 took $((now - part_start)) s"
  part_start=$now
}
on() { local node=$1; shift; "$simcluster" run "$cluster" "$node" "$@"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1e6}'; }

rows=()
# row NAME PROJECT REFERENCE-NAME REFERENCE UNIT TARGET [RATIO]
row() {
  local r=${7:-$(ratio "$2" "$4")}
  rows+=("$1|$2 $5|$3: $4 $5|$r|$6")
}

say "building what is measured"
cmake --build "$build" --target bench_programs >/dev/null
payload_bytes=$(stat -c %s "$build/sample-rpm/vorn.rpm")
part_done "build"

peers=(node2 node3 node4 node5 node6 node7 node8 node9)
say "bringing up node1, ${#peers[@]} peers and a stub node"
"$simcluster" up "$cluster" node1:lang=en_US "${peers[@]}" fan:lang=en_US >/dev/null
"$simcluster" put "$cluster" node1 "$build/packager" /root/packager
"$simcluster" put "$cluster" node1 "$build/packager_small_payload" /root/packager_small
ip() { "$simcluster" ip "$cluster" "$1"; }
part_done "cluster up"

# 1, 2: start-up.
if wanted startup; then
  say "start-up: --help"
  read -r big small floor < <(on node1 "$build/alternate_exec" 2000 /root/packager --help -- /root/packager_small --help -- /usr/bin/true)
  row "packager --help (17.6 MB payload)" "$big" "few-byte payload" "$small" ms "ratio <= 1.05"
  row "packager --help" "$big" "/usr/bin/true" "$floor" ms "report"
  part_done "start-up"
fi

# 3: the path guide written in-process against cp.
if wanted write; then
  say "writing the path guide"
  read -r write cp < <(on node1 "$build/path_guide_bench" /tmp/path-guide-bench 30)
  row "write package + wrapper (in-process)" "$write" "cp of the same files" "$cp" ms "ratio <= 1.10"
  part_done "path guide"
fi

# 4: peak memory of a local installation.
members() { # NODE...: a member file naming these nodes, all online
  local i=0 n text=""
  for n in "$@"; do
    i=$((i + 1))
    text+="${text:+, }\"$n\": {\"id\": $i, \"online\": 1, \"ip\": \"$(ip "$n")\"}"
  done
  printf '{"nodelist": {%s}}\n' "$text"
}
if wanted memory; then
  members node1 > "$work/members"
  "$simcluster" put "$cluster" node1 "$work/members" /cfs/.members
  say "peak memory of --local-install"
  rss_kb=$(on node1 sh -c '/usr/bin/time -f %M /root/packager --local-install 2>&1 >/dev/null | tail -n 1')
  payload_mb=$(awk -v b="$payload_bytes" 'BEGIN {printf "%.1f", b / 1048576}')
  rss_mb=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f", k / 1024}')
  row "peak memory, --local-install" "$rss_mb" "payload" "$payload_mb" MiB "<= payload + 8 MiB" \
    "$(awk -v a="$rss_mb" -v b="$payload_mb" 'BEGIN {printf "+%.1f MiB", a - b}')"
  part_done "peak memory"
fi

# 5: the fan-out against xargs -P N over the same chains of stub calls.
if wanted fanout; then
  say "fan-out with stub transports"
  lay_stubs "$simcluster" "$cluster" fan "$build/fanout_stub" 0.02
  "$simcluster" put "$cluster" fan "$build/packager" /root/packager
  # One node's chain of calls, as the installer makes them, for the reference.
  # A failed call ends the node's chain with status 1 (xargs gives up on 255).
  # The platform's probe fails only where ssh does, and the cleanup is
  # still tried there.
  printf '%s\n' '#!/bin/sh' \
    'ssh "root@$1" "line=; test -r /qo/version && IFS= read -r line < /qo/version; printf '"'"'%s\\n'"'"' \"\$line\"" >/dev/null' \
    'ssh "root@$1" "rm -rf /qo/data/local/vorn/plugins" || exit 1' > "$work/one-cleanup"
  printf '%s\n' '#!/bin/sh' \
    '/usr/bin/rsync -az --timeout=6 /qo/data/local/vorn.rpm "$1:/qo/data/local/vorn.rpm" || exit 1' \
    '/usr/bin/rsync -az --timeout=6 /qo/sbin/vorn "$1:/qo/sbin/vorn" || exit 1' \
    'ssh "root@$1" "grep -q profile" || exit 1' 'ssh "root@$1" "test -f /usr/bin/rpm" || exit 1' \
    'ssh "root@$1" "/usr/bin/rpm --force -U /qo/data/local/vorn.rpm" || exit 1' \
    'ssh "root@$1" "/qo/bin/vorn --version" || exit 1' > "$work/one-distribution"
  # The reference: both fan-outs through xargs -P N, the local install between.
  printf '%s\n' '#!/bin/sh' 'n=$1' \
    'grep -o "\"ip\": \"127.254[^\"]*\"" /cfs/.members | cut -d\" -f4 > /tmp/peers' \
    'start=$(date +%s%N)' 'xargs -P "$n" -n 1 sh /root/one-cleanup < /tmp/peers 2>/dev/null || true' \
    'ssh root@127.0.0.1 "test -f /usr/bin/rpm"; ssh root@127.0.0.1 "/usr/bin/rpm --force -U x"' \
    'xargs -P "$n" -n 1 sh /root/one-distribution < /tmp/peers 2>/dev/null || true' \
    'echo $(( ($(date +%s%N) - start) / 1000000 ))' > "$work/reference"
  # The run's end is taken by the shell that started it, so sampling
  # between its looks adds nothing to the wall time.
  printf '%s\n' '#!/bin/sh' '# wall ms of one run; with "sample", also its peak KiB, most threads and descriptors' \
    'rm -f /tmp/measured-end /tmp/measured-pid; start=$(date +%s%N)' \
    'sh -c "/root/packager --install >/dev/null 2>&1 & echo \$! > /tmp/measured-pid; wait \$!; date +%s%N > /tmp/measured-end" &' \
    'runner=$! pid=' \
    'while [ -z "$pid" ] && kill -0 $runner 2>/dev/null; do sleep 0.01; pid=$(cat /tmp/measured-pid 2>/dev/null); done' \
    'threads=0 fds=0 rss=0' \
    'while [ "$1" = sample ] && [ -n "$pid" ] && kill -0 $pid 2>/dev/null; do' \
    '  t=$(awk "/^Threads:/ {print \$2}" /proc/$pid/status 2>/dev/null)' \
    '  r=$(awk "/^VmHWM:/ {print \$2}" /proc/$pid/status 2>/dev/null)' \
    '  f=$(ls /proc/$pid/fd 2>/dev/null | wc -l)' \
    '  [ "${t:-0}" -gt $threads ] && threads=$t; [ "${f:-0}" -gt $fds ] && fds=$f; [ "${r:-0}" -gt $rss ] && rss=$r' \
    '  sleep 0.1' 'done' \
    'wait $runner || true' 'echo $(( ($(cat /tmp/measured-end) - start) / 1000000 )) $rss $threads $fds' > "$work/measured"
  for script in one-cleanup one-distribution reference measured; do
    "$simcluster" put "$cluster" fan "$work/$script" "/root/$script"
  done
  on fan sh -c 'mkdir -p /qo/sbin /qo/data/local && : > /qo/sbin/vorn && : > /qo/data/local/vorn.rpm'
  for n in $fanout_sizes; do
    say "fan-out to $n peers"
    members_json fan "$n" > "$work/fan-members"
    "$simcluster" put "$cluster" fan "$work/fan-members" /cfs/.members
    # Three rounds a side. Small sizes: then one more run watched for
    # memory, threads and descriptors. From 512 peers on each round is
    # watched itself, the peaks taken over the rounds: one round a side
    # read 1.05 to 1.37 at 2,048 peers on 2 processors.
    rounds=3 watch=
    [ "$n" -ge 512 ] && watch=sample
    mine=() theirs=() rss=0 threads=0 fds=0
    for ((i = 0; i < rounds; i++)); do
      read -r wall r t f < <(on fan sh /root/measured $watch)
      mine+=("$wall")
      theirs+=("$(on fan sh /root/reference "$n")")
      if [ -n "$watch" ]; then
        rss=$((r > rss ? r : rss)) threads=$((t > threads ? t : threads)) fds=$((f > fds ? f : fds))
      fi
    done
    [ -n "$watch" ] || read -r _ rss threads fds < <(on fan sh /root/measured sample)
    m=$(printf '%s\n' "${mine[@]}" | median) r=$(printf '%s\n' "${theirs[@]}" | median)
    row "fan-out to $n peers (20 ms stubs)" "$m" "xargs -P $n" "$r" ms \
      "ratio <= 1.20; peak $((rss / 1024)) MiB, $threads threads, $fds descriptors"
    part_done "fan-out, $n peers"
  done
fi

# 5b: calls that wait on the network instead of the processors: every ssh
# and rsync answers after 0.3 s and uses no processor time, as on a cluster
# whose management network or peers are slow to answer. The installer
# against a build of the same sources with every bound off: no pacing of
# its children, no turns on the link.
if wanted latency; then
  say "fan-out to 512 peers with calls that wait 0.3 s"
  lay_stubs "$simcluster" "$cluster" fan "$build/fanout_stub" 0.3
  "$simcluster" put "$cluster" fan "$build/packager" /root/packager
  "$simcluster" put "$cluster" fan "$build/packager_unbounded" /root/packager_unbounded
  members_json fan 512 > "$work/fan-members"
  "$simcluster" put "$cluster" fan "$work/fan-members" /cfs/.members
  on fan sh -c 'mkdir -p /qo/sbin /qo/data/local && : > /qo/sbin/vorn && : > /qo/data/local/vorn.rpm'
  wall_of() { on fan sh -c 'start=$(date +%s%N); "$0" --install >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 ))' "$1"; }
  mine=() theirs=()
  for _ in 1 2; do
    mine+=("$(wall_of /root/packager)")
    theirs+=("$(wall_of /root/packager_unbounded)")
  done
  m=$(printf '%s\n' "${mine[@]}" | median) r=$(printf '%s\n' "${theirs[@]}" | median)
  row "fan-out to 512 peers (0.3 s calls)" "$m" "every bound off" "$r" ms "ratio <= 1.20"
  part_done "latency-bound fan-out"
fi

# 6, 7: the full installation with real peers, without and with shared ssh
# connections.
if wanted real; then
  say "full installation with real peers"
  install_ms() { # NODE...: median wall time of --install on node1 serving these peers
    members node1 "$@" > "$work/members"
    "$simcluster" put "$cluster" node1 "$work/members" /cfs/.members
    local times=() i start
    for ((i = 0; i < 2; i++)); do
      on node1 sh -c 'for s in /root/.ssh/cm-*; do [ -S "$s" ] && ssh -o ControlPath="$s" -O exit x 2>/dev/null; done; true'
      start=$(date +%s%N)
      on node1 /root/packager --install >/dev/null 2>&1 || true
      times+=("$(( ($(date +%s%N) - start) / 1000000 ))")
    done
    printf '%s\n' "${times[@]}" | median
  }
  declare -A plain
  for k in 1 2 4 8; do plain[$k]=$(install_ms "${peers[@]:0:$k}"); done
  for k in 2 4 8; do row "--install, $k real peers" "${plain[$k]}" "1 real peer" "${plain[1]}" ms "report"; done

  # One peer's steps, each timed alone from node1 to node2 (median of 5).
  step_ms() {
    local i times=() start
    for ((i = 0; i < 5; i++)); do
      start=$(date +%s%N); on node1 "$@" >/dev/null 2>&1 || true
      times+=("$(( ($(date +%s%N) - start) / 1000000 ))")
    done
    printf '%s\n' "${times[@]}" | median
  }
  a=$(ip node2)
  s_rsync_pkg=$(step_ms /usr/bin/rsync -az --timeout=6 /qo/data/local/vorn.rpm "$a:/qo/data/local/vorn.rpm")
  s_rsync_wrap=$(step_ms /usr/bin/rsync -az --timeout=6 /qo/sbin/vorn "$a:/qo/sbin/vorn")
  s_ssh=$(step_ms ssh "root@$a" true)
  s_rpm=$(step_ms ssh "root@$a" "/usr/bin/rpm --force -U /qo/data/local/vorn.rpm")
  s_run=$(step_ms "$simcluster" run "$cluster" node1 true)
  # A one-peer installation makes ten such calls: for the peer the platform
  # probe, the cleanup, two copies, the completion line, the rpm probe, the
  # install and the tool's run; for this host the rpm probe and the install.
  steps=$((s_rsync_pkg + s_rsync_wrap + 6 * s_ssh + 2 * s_rpm - 10 * s_run))
  row "--install, 1 peer: its 10 ssh/rsync calls alone" "$steps" "--install, 1 peer" "${plain[1]}" ms \
    "report (rsync package $((s_rsync_pkg - s_run)), rsync wrapper $((s_rsync_wrap - s_run)), ssh $((s_ssh - s_run)) x6, rpm -U $((s_rpm - s_run)) x2)"

  say "full installation with shared ssh connections"
  on node1 sh -c 'cat >> /root/.ssh/config' < "$root/bench/shared-connections.ssh_config"
  shared=$(install_ms "${peers[@]}")
  row "--install, 8 peers, shared connections" "$shared" "without" "${plain[8]}" ms "report"
  part_done "real peers"
fi

# Whether a row misses its target: "ratio <= X" against its ratio, and the
# peak memory's "<= payload + X MiB" against its "+Y MiB".
verdict() { # RATIO TARGET: met, MISSED, or nothing for a row that only reports
  awk -v r="$1" -v t="$2" 'BEGIN {
    if (match(t, /^ratio <= [0-9.]+/)) { bound = substr(t, 10, RLENGTH - 9); value = r }
    else if (match(t, /^<= payload \+ [0-9.]+ MiB/)) { bound = substr(t, 14, RLENGTH - 17); value = substr(r, 2) + 0 }
    else exit
    print (value + 0 <= bound + 0) ? "met" : "MISSED" }'
}
missed=()
# The table, and the same as JSON.
{
  printf '%-46s | %-12s | %-32s | %-9s | %-6s | %s\n' benchmark project reference ratio verdict target
  printf '%s\n' "$(printf '%.0s-' {1..139})"
  for r in "${rows[@]}"; do
    IFS='|' read -r name project reference r_ratio target <<<"$r"
    v=$(verdict "$r_ratio" "$target")
    [ "$v" = MISSED ] && missed+=("$name")
    printf '%-46s | %-12s | %-32s | %-9s | %-6s | %s\n' "$name" "$project" "$reference" "$r_ratio" "$v" "$target"
  done
}
{
  printf '[\n'
  for i in "${!rows[@]}"; do
    IFS='|' read -r name project reference r_ratio target <<<"${rows[$i]}"
    printf '  {"benchmark": "%s", "project": "%s", "reference": "%s", "ratio": "%s", "verdict": "%s", "target": "%s"}%s\n' \
      "$name" "$project" "$reference" "$r_ratio" "$(verdict "$r_ratio" "$target")" "$target" \
      "$([ "$i" -lt $((${#rows[@]} - 1)) ] && echo ,)"
  done
  printf ']\n'
} > "$build/bench.json"
say "written to $build/bench.json"
say "took $(($(date +%s) - bench_start)) s in all: $(printf '%s; ' "${durations[@]}" | sed 's/; $//')"
if ((${#missed[@]})); then
  say "rows that miss their target: $(printf '%s; ' "${missed[@]}" | sed 's/; $//')"
else
  say "every row with a target meets it"
fi
