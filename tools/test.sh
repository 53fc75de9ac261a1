#!/usr/bin/env bash
# make test: every build and every test of the project, then a table of the
# stages and their seconds.
#
# The machine has two processors. A build keeps both busy; an end-to-end
# test mostly waits on its nodes (ssh, sshd, rpm), half of one processor.
# So the run goes:
#   1. the aarch64 installer, then the native build with every test program;
#   2. one ctest: the unit tests, the end-to-end tests three at a time (a
#      shared cluster each) and, from the start, the two reproducibility
#      builds;
#   3. the end-to-end tests that need the machine without other clusters
#      (label e2e_whole_machine), beside the Release, sanitizer and fuzz
#      builds, one after another, which make no namespaces;
#   4. the Release installers' checks (each runs the installer in a mount
#      namespace of its own, so not beside step 3), every configuration's
#      unit tests, and the fuzz pass, two targets at a time.
# Every build and test of the installer records the same build time, the
# run's start, so that the reproducibility check can compare a clean build
# with the one this run made.
#   tools/test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rows=()
start_all=$(date +%s)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$start_all}

say() { printf 'test: %s\n' "$*"; }
# stage NAME COMMAND...: runs COMMAND, records its seconds; its status.
stage() {
  local name=$1 start seconds status=0
  shift
  start=$(date +%s)
  "$@" || status=$?
  seconds=$(($(date +%s) - start))
  rows+=("$name|$seconds|$([ $status = 0 ] && echo ok || echo FAILED)")
  say "$name: $seconds s"
  return $status
}
finish() {
  local row name seconds result
  printf '\n%-56s %8s  %s\n' stage seconds result
  for row in "${rows[@]}"; do
    IFS='|' read -r name seconds result <<<"$row"
    printf '%-56s %8s  %s\n' "$name" "$seconds" "$result"
  done
  printf '%-56s %8s\n' total "$(($(date +%s) - start_all))"
  exit "$1"
}

# The end-to-end tests that run beside the builds: their ctest is ended
# with the run.
beside=""
end_beside() {
  [ -z "$beside" ] || kill -TERM "$beside" 2>/dev/null
  wait 2>/dev/null
}
trap 'end_beside; exit 130' INT
trap 'end_beside; exit 143' TERM
trap 'end_beside; exit 129' HUP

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

# Step 3: the whole-machine tests in the background, their output kept
# apart and shown whole when they end; the builds in the foreground.
whole_machine_log=build/whole-machine-tests.log
whole_machine_start=$(date +%s)
env --default-signal=INT ctest --test-dir build --label-regex e2e_whole_machine --output-on-failure \
  >"$whole_machine_log" 2>&1 &
beside=$!
say "ctest: end-to-end (whole machine) started beside the builds below; its output follows when it ends"
lane_status=0
for cxx in g++ clang++; do
  stage "build: Release, $cxx" make --no-print-directory release-build CXX_RELEASE=$cxx || { lane_status=1; break; }
done
if [ $lane_status = 0 ]; then
  for sanitizer in asan tsan; do
    stage "build: $sanitizer" make --no-print-directory sanitizer-build SANITIZER=$sanitizer || { lane_status=1; break; }
  done
fi
[ $lane_status != 0 ] || stage "build: fuzz targets" make --no-print-directory fuzz-build || lane_status=1
beside_status=0
wait "$beside" || beside_status=$?
beside=""
cat "$whole_machine_log"
seconds=$(($(date +%s) - whole_machine_start))
rows+=("ctest: end-to-end (whole machine), beside the builds|$seconds|$([ $beside_status = 0 ] && echo ok || echo FAILED)")
say "ctest: end-to-end (whole machine): $seconds s"
[ $lane_status = 0 ] && [ $beside_status = 0 ] || finish 1

for cxx in g++ clang++; do
  stage "check: Release installer, $cxx" make --no-print-directory release-check CXX_RELEASE=$cxx || finish 1
  stage "unit tests: Release, $cxx" env --default-signal=INT make --no-print-directory release-unit CXX_RELEASE=$cxx ||
    finish 1
done
for sanitizer in asan tsan; do
  stage "unit tests: $sanitizer" env --default-signal=INT make --no-print-directory sanitizer-unit SANITIZER=$sanitizer ||
    finish 1
done
stage "fuzz: every target, 20 s each" tools/fuzz.sh build-fuzz 20 || finish 1
finish 0
