#!/usr/bin/env bash
# make test: every build and every test of the project, then a table of the
# stages and their seconds.
#
# The machine has two processors, and every step keeps them busy, so what
# matters is the processor time a step takes and leaving none idle. The run
# goes:
#   1. the aarch64 installer, then the native build with every test program;
#   2. one ctest: the unit tests, the end-to-end tests three at a time (a
#      shared cluster each) and, from the start, the two reproducibility
#      builds;
#   3. side by side: the end-to-end tests that need the machine without
#      other clusters (label e2e_whole_machine), and two lanes of builds,
#      which make no namespaces: Release GCC, its unit tests, ASan+UBSan,
#      its unit tests; and Release Clang, its unit tests, TSan, its unit
#      tests, the fuzz targets. One lane alone left a processor idle while
#      a build linked or a ctest waited on its slowest test;
#   4. the Release installers' checks (each runs the installer in a mount
#      namespace of its own, so not beside the whole-machine tests), then
#      the fuzz pass, two targets at a time.
# Every build and test of the installer records the same build time, the
# run's start, so that the reproducibility check can compare a clean build
# with the one this run made.
#   tools/test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start_all=$(date +%s)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$start_all}
# One line a stage, appended whole by whichever lane ends it.
rows=$(mktemp)

say() { printf 'test: %s\n' "$*"; }
# stage NAME COMMAND...: runs COMMAND, records its seconds; its status.
stage() {
  local name=$1 start seconds status=0
  shift
  start=$(date +%s)
  "$@" || status=$?
  seconds=$(($(date +%s) - start))
  printf '%s|%s|%s\n' "$name" "$seconds" "$([ $status = 0 ] && echo ok || echo FAILED)" >>"$rows"
  say "$name: $seconds s"
  return $status
}
finish() {
  local name seconds result
  printf '\n%-56s %8s  %s\n' stage seconds result
  while IFS='|' read -r name seconds result; do
    printf '%-56s %8s  %s\n' "$name" "$seconds" "$result"
  done <"$rows"
  printf '%-56s %8s\n' total "$(($(date +%s) - start_all))"
  rm -f "$rows"
  exit "$1"
}

# The jobs of step 3, each in a session of its own so that the whole tree
# of one (make, ninja, the compilers; ctest and its tests) is ended with it.
# They share no terminal, so a signal to this script is passed on.
jobs_running=()
end_jobs() {
  local signal=$1 job
  trap '' INT TERM HUP
  for job in "${jobs_running[@]}"; do kill "-$signal" -- "-$job" 2>/dev/null; done
  wait 2>/dev/null
  rm -f "$rows"
}
trap 'end_jobs INT; exit 130' INT
trap 'end_jobs TERM; exit 143' TERM
trap 'end_jobs HUP; exit 129' HUP
# job COMMAND...: starts COMMAND in a session of its own.
job() {
  setsid "$@" </dev/null &
  jobs_running+=($!)
}

stage "set-up" tools/setup.sh aarch64 || finish 1
stage "build: aarch64 installer" bash -c 'make --no-print-directory build ARCH=aarch64 BUILD=build-aarch64 &&
  cmake --build build-aarch64 --target packager_outdated' || finish 1
stage "build: native, with the test programs" \
  make --no-print-directory build CMAKE_FLAGS="-DPACKAGER_AARCH64_INSTALLER=$root/build-aarch64/packager" || finish 1
# A make test started in the background of a script starts with SIGINT
# ignored; the tests, which check what Ctrl-C does, start with it at its
# default.
stage "ctest: unit, end-to-end (shared clusters), reproducibility" \
  env --default-signal=INT ctest --test-dir build --label-exclude e2e_whole_machine --output-on-failure -j6 ||
  finish 1

# Step 3. The whole-machine tests' output is kept apart and shown whole when
# they end; the builds' output goes on as it comes.
export -f stage say
export rows
whole_machine_log=build/whole-machine-tests.log
phase_start=$(date +%s)
job bash -c 'stage "ctest: end-to-end (whole machine)" env --default-signal=INT \
  ctest --test-dir build --label-regex e2e_whole_machine --output-on-failure >"$0" 2>&1' "$whole_machine_log"
whole_machine=$!
say "ctest: end-to-end (whole machine) started beside the builds below; its output follows when it ends"
job bash -c '
  stage "build: Release, g++" make --no-print-directory release-build CXX_RELEASE=g++ &&
  stage "unit tests: Release, g++" env --default-signal=INT make --no-print-directory release-unit CXX_RELEASE=g++ &&
  stage "build: asan" make --no-print-directory sanitizer-build SANITIZER=asan &&
  stage "unit tests: asan" env --default-signal=INT make --no-print-directory sanitizer-unit SANITIZER=asan'
gcc_lane=$!
job bash -c '
  stage "build: Release, clang++" make --no-print-directory release-build CXX_RELEASE=clang++ &&
  stage "unit tests: Release, clang++" env --default-signal=INT make --no-print-directory release-unit CXX_RELEASE=clang++ &&
  stage "build: tsan" make --no-print-directory sanitizer-build SANITIZER=tsan &&
  stage "unit tests: tsan" env --default-signal=INT make --no-print-directory sanitizer-unit SANITIZER=tsan &&
  stage "build: fuzz targets" make --no-print-directory fuzz-build'
clang_lane=$!
phase_status=0
for lane in "$gcc_lane" "$clang_lane"; do wait "$lane" || phase_status=1; done
wait "$whole_machine" || phase_status=1
jobs_running=()
cat "$whole_machine_log"
seconds=$(($(date +%s) - phase_start))
printf '%s|%s|%s\n' "step 3: whole-machine tests and both build lanes" "$seconds" "$([ $phase_status = 0 ] && echo ok || echo FAILED)" >>"$rows"
say "step 3: $seconds s"
[ $phase_status = 0 ] || finish 1

for cxx in g++ clang++; do
  stage "check: Release installer, $cxx" make --no-print-directory release-check CXX_RELEASE=$cxx || finish 1
done
stage "fuzz: every target, 20 s each" tools/fuzz.sh build-fuzz 20 || finish 1
finish 0
