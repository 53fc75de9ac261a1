#!/usr/bin/env bash
# Runs every fuzz target for a set time, each from its committed seed corpus
# (new inputs go to the build tree, never into the seeds), and prints one
# line per target. A crash fails the run and leaves its input under
# BUILD/artifacts.
#   tools/fuzz.sh BUILD_DIR SECONDS
# A target keeps one processor busy for its whole time, so as many run at
# once as there are processors (FUZZ_JOBS sets another number): on two
# processors the seven targets' 20-second passes took 86 s instead of 152 s
# one after another, each pass as long as before.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 seconds=$2
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$build/artifacts"
targets=()
for source in "$root"/fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done

run_target() { # TARGET: runs it, and leaves its status in BUILD/TARGET.status
  local target=$1 status=0
  local corpus=$build/corpus/$target log=$build/$target.log
  mkdir -p "$corpus"
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  echo "$status" > "$build/$target.status"
}

running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
  run_target "$target" &
  running=$((running + 1))
done
wait

# One line per target, in the same order every run.
status=0
for target in "${targets[@]}"; do
  log=$build/$target.log
  if [ "$(cat "$build/$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf 'fuzz: %-18s %8s runs in %ss, corpus %s inputs, nothing found\n' \
      "$target" "$runs" "$seconds" "$(ls "$build/corpus/$target" | wc -l)"
  else
    printf 'fuzz: %-18s FAILED; the end of %s:\n' "$target" "$log"
    tail -n 30 "$log"
    status=1
  fi
done
exit $status
