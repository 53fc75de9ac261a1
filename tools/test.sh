#!/usr/bin/env bash
# make test: every build and every test of the project, then a table of the
# stages and their seconds.
#
# The machine has two processors, and what matters is the processor time a
# step takes and leaving none idle: a processor sampled every second stood
# idle through the aarch64 build's one large compile and the native build's
# last compile. But more at once also costs more: eight compiles on two
# processors took 16 % more processor time each than two did (four, 4 %),
# so no build runs more compiles at once than there are processors, and the
# builds that run beside the tests are the few that fill their waits. The
# run goes:
#   1. the build-time helpers (and the aarch64 libraries, fetched beside
#      them), then the aarch64 installer beside the native build with every
#      test program;
#   2. one ctest: the unit tests and the end-to-end tests three at a time (a
#      shared cluster each); beside it, a lane of builds, which make no
#      namespaces: the two reproducibility builds and the payload check's
#      builds (labels build and e2e_build), then Release GCC, its unit
#      tests, ASan+UBSan, its unit tests, the fuzz targets;
#   3. side by side: the end-to-end tests that need the machine without
#      other clusters (label e2e_whole_machine), what is left of that lane,
#      and another: Release Clang, its unit tests, TSan, its unit tests
#      (with the fuzz targets here, this lane ended 30 s after the other,
#      with a processor idle for 19 s of them);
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

# The jobs that run beside the foreground's, each in a session of its own
# so that the whole tree of one (make, ninja, the compilers; ctest and its
# tests) is ended with it. They share no terminal, so a signal to this
# script is passed on. Each one's output is kept apart and shown whole when
# it ends.
jobs_running=()
end_jobs() {
  local signal=$1 job
  trap '' INT TERM HUP
  for job in "${jobs_running[@]}"; do kill "-$signal" -- "-$job" 2>/dev/null; done
  wait 2>/dev/null
  jobs_running=()
}
trap 'end_jobs INT; rm -f "$rows"; exit 130' INT
trap 'end_jobs TERM; rm -f "$rows"; exit 143' TERM
trap 'end_jobs HUP; rm -f "$rows"; exit 129' HUP
# fail: ends the jobs still running, then the run, with the table so far.
fail() { end_jobs TERM; finish 1; }
# job LOG COMMAND...: starts COMMAND in a session of its own, its output to
# LOG; its pid in job_pid.
job() {
  local log=$1
  shift
  setsid "$@" </dev/null >"$log" 2>&1 &
  job_pid=$!
  jobs_running+=("$job_pid")
}
# await PID LOG: waits for that job, shows its output; the job's status.
await() {
  local status=0
  wait "$1" || status=$?
  cat "$2"
  return $status
}
export -f stage say
export rows

# cmake --build runs each build with as many compiles at once as this.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

stage "set-up" tools/setup.sh aarch64 || finish 1
aarch64_flag="-DPACKAGER_AARCH64_INSTALLER=$root/build-aarch64/packager"
# Configured as the native build is below, so that building it whole leaves
# the helpers the aarch64 build runs as they are.
stage "build: build-time helpers" bash -c 'tools/aarch64-sysroot.sh build-aarch64/sysroot & sysroot=$!
  make --no-print-directory host-tools HOST_CMAKE_FLAGS="$0" && wait $sysroot' "$aarch64_flag" || finish 1

# Step 1.
aarch64_log=build/make-test-aarch64.log
job "$aarch64_log" bash -c 'stage "build: aarch64 installer" bash -c "make --no-print-directory cross-build ARCH=aarch64 BUILD=build-aarch64 &&
  cmake --build build-aarch64 --target packager_outdated"'
aarch64_build=$job_pid
say "build: aarch64 installer started beside the native build; its output follows when it ends"
stage "build: native, with the test programs" make --no-print-directory build CMAKE_FLAGS="$aarch64_flag" || fail

# Step 2: the reproducibility and payload checks build for aarch64 too.
await "$aarch64_build" "$aarch64_log" || fail
# The GCC lane follows the checks' builds: it fills the processors while
# the shared-cluster tests' last tests wait, which left one idle for 18 s.
gcc_log=build/make-test-gcc-lane.log
job "$gcc_log" bash -c '
  stage "ctest: reproducibility, payload check" ctest --test-dir build -L build --output-on-failure -j3 &&
  stage "build: Release, g++" make --no-print-directory release-build CXX_RELEASE=g++ &&
  stage "unit tests: Release, g++" env --default-signal=INT make --no-print-directory release-unit CXX_RELEASE=g++ &&
  stage "build: asan" make --no-print-directory sanitizer-build SANITIZER=asan &&
  stage "unit tests: asan" env --default-signal=INT make --no-print-directory sanitizer-unit SANITIZER=asan &&
  stage "build: fuzz targets" make --no-print-directory fuzz-build'
gcc_lane=$job_pid
say "ctest: reproducibility, payload check, then the Release GCC, ASan and fuzz builds, started beside the tests below; their output follows when they end"
# A make test started in the background of a script starts with SIGINT
# ignored; the tests, which check what Ctrl-C does, start with it at its
# default.
stage "ctest: unit, end-to-end (shared clusters)" env --default-signal=INT \
  ctest --test-dir build --label-exclude "e2e_whole_machine|build" --output-on-failure -j6 || fail

# Step 3.
phase_start=$(date +%s)
clang_log=build/make-test-clang-lane.log
job "$clang_log" bash -c '
  stage "build: Release, clang++" make --no-print-directory release-build CXX_RELEASE=clang++ &&
  stage "unit tests: Release, clang++" env --default-signal=INT make --no-print-directory release-unit CXX_RELEASE=clang++ &&
  stage "build: tsan" make --no-print-directory sanitizer-build SANITIZER=tsan &&
  stage "unit tests: tsan" env --default-signal=INT make --no-print-directory sanitizer-unit SANITIZER=tsan'
clang_lane=$job_pid
say "the Release Clang and TSan builds started beside the tests below; their output follows when they end"
stage "ctest: end-to-end (whole machine)" \
  env --default-signal=INT ctest --test-dir build --label-regex e2e_whole_machine --output-on-failure || fail
phase_status=0
await "$gcc_lane" "$gcc_log" || phase_status=1
await "$clang_lane" "$clang_log" || phase_status=1
jobs_running=()
seconds=$(($(date +%s) - phase_start))
printf '%s|%s|%s\n' "step 3: whole-machine tests and the build lanes" "$seconds" "$([ $phase_status = 0 ] && echo ok || echo FAILED)" >>"$rows"
say "step 3: $seconds s"
[ $phase_status = 0 ] || finish 1

# Step 4.
for cxx in g++ clang++; do
  stage "check: Release installer, $cxx" make --no-print-directory release-check CXX_RELEASE=$cxx || finish 1
done
stage "fuzz: every target, 20 s each" tools/fuzz.sh build-fuzz 20 || finish 1
finish 0
