#!/usr/bin/env bash
# make test: every build and every test of the project, then a table of the
# stages and their seconds.
#
# The machine has two processors and the stages are of two kinds: builds,
# which keep both busy, and the end-to-end tests, which mostly wait on ssh,
# rsync and the nodes (about half the processors' time). So the ctest stage
# runs in front, and the other configurations (Release with GCC and Clang,
# the sanitizers, the fuzz targets) are built and unit-tested behind it at
# the lowest priority, where they take only what the end-to-end tests leave
# idle. The fuzz passes come last, alone: a pass runs for a set time, and
# it must have the processors to itself to do a full pass's work.
#   tools/test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export logs=$root/build-logs
mkdir -p "$logs"
rows=()
start_all=$(date +%s)

say() { printf 'test: %s\n' "$*"; }
# stage NAME COMMAND...: runs COMMAND, records its seconds; its status.
stage() {
  local name=$1 start status=0
  shift
  start=$(date +%s)
  "$@" || status=$?
  rows+=("$name|$(($(date +%s) - start))|$([ $status = 0 ] && echo ok || echo FAILED)")
  say "$name: $(($(date +%s) - start)) s"
  return $status
}
table() {
  local row name seconds result
  printf '\n%-40s %8s  %s\n' stage seconds result
  for row in "${rows[@]}"; do
    IFS='|' read -r name seconds result <<<"$row"
    printf '%-40s %8s  %s\n' "$name" "$seconds" "$result"
  done
  printf '%-40s %8s\n' total "$(($(date +%s) - start_all))"
}
finish() { table; exit "$1"; }

stage "set-up" tools/setup.sh aarch64 || finish 1
stage "build: aarch64 installer" bash -c 'make --no-print-directory build ARCH=aarch64 BUILD=build-aarch64 &&
  cmake --build build-aarch64 --target packager_outdated' || finish 1
stage "build: native, with the end-to-end tests" \
  make --no-print-directory build CMAKE_FLAGS="-DPACKAGER_AARCH64_INSTALLER=$root/build-aarch64/packager" || finish 1

# Behind the ctest stage, at the lowest priority: each configuration's
# build, then its unit tests. Its output goes to a log, shown when a step
# fails; each step's seconds come back in a file.
behind() {
  local step
  # The lane leads a session of its own (so that one signal ends it all),
  # and with the kernel's autogroups a session's processes share the
  # processors as one group, at the group's own priority: nice alone would
  # still hand the lane half the machine.
  echo 19 >/proc/self/autogroup 2>/dev/null || true
  run_step() { # NAME COMMAND...
    local name=$1 start status=0
    shift
    start=$(date +%s)
    "$@" >>"$logs/behind.log" 2>&1 || status=$?
    echo "$name|$(($(date +%s) - start))|$([ $status = 0 ] && echo ok || echo FAILED)" >>"$logs/behind.rows"
    return $status
  }
  for cxx in g++ clang++; do
    run_step "build: Release, $cxx" make --no-print-directory release-build CXX_RELEASE=$cxx || return 1
    run_step "unit tests: Release, $cxx" make --no-print-directory release-unit CXX_RELEASE=$cxx || return 1
  done
  for sanitizer in asan tsan; do
    run_step "build: $sanitizer" make --no-print-directory sanitizer-build SANITIZER=$sanitizer || return 1
    run_step "unit tests: $sanitizer" make --no-print-directory sanitizer-unit SANITIZER=$sanitizer || return 1
  done
  run_step "build: fuzz targets" make --no-print-directory fuzz-build || return 1
}
: >"$logs/behind.log"
: >"$logs/behind.rows"
# An asynchronous command of a script starts with SIGINT ignored; the unit
# tests behind must start with it at its default, as they do in front.
setsid env --default-signal=INT nice -n 19 bash -c "$(declare -f behind); behind" &
behind_pid=$!
# A signal to make test ends what runs behind too: at once during the
# builds, and during the ctest stage once ctest has ended (Ctrl-C reaches
# ctest and its tests as well; ctest stays in the foreground, where its
# tests keep the signals they inherit).
end_all() { # STATUS
  kill -- "-$behind_pid" 2>/dev/null
  exit "$1"
}
trap 'end_all 130' INT
trap 'end_all 143' TERM
trap 'end_all 129' HUP
trap 'kill -- "-$behind_pid" 2>/dev/null' EXIT

ctest_status=0
stage "ctest: native unit, end-to-end, reproducibility" \
  ctest --test-dir build --output-on-failure -j4 || ctest_status=1
say "waiting for the builds behind the ctest stage"
behind_status=0
wait "$behind_pid" || behind_status=1
trap - EXIT INT TERM HUP
while IFS= read -r row; do rows+=("$row"); done <"$logs/behind.rows"
if [ $behind_status != 0 ]; then
  say "a build or test behind the ctest stage failed; the end of $logs/behind.log:"
  tail -n 60 "$logs/behind.log"
fi
[ $ctest_status = 0 ] && [ $behind_status = 0 ] || finish 1

stage "fuzz: every target, 20 s each" tools/fuzz.sh build-fuzz 20 || finish 1
finish 0
