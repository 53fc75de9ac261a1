#!/usr/bin/env bash
# Runs every fuzz target for a set time, each from its committed seed corpus
# (new inputs go to the build tree, never into the seeds), and prints one
# line per target. A crash fails the run and leaves its input under
# BUILD/artifacts.
#   tools/fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 seconds=$2
mkdir -p "$build/artifacts"
status=0
for source in "$root"/fuzz/*_fuzz.cc; do
  target=$(basename "$source" .cc)
  corpus=$build/corpus/$target log=$build/$target.log
  mkdir -p "$corpus"
  if "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf 'fuzz: %-18s %8s runs in %ss, corpus %s inputs, nothing found\n' \
      "$target" "$runs" "$seconds" "$(ls "$corpus" | wc -l)"
  else
    printf 'fuzz: %-18s FAILED; the end of %s:\n' "$target" "$log"
    tail -n 30 "$log"
    status=1
  fi
done
exit $status
