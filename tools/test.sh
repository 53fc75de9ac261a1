#!/usr/bin/env bash
# make test: every build and every test of the project, one stage after
# another, then a table of the stages and their seconds.
#
# The machine has two processors and every stage keeps them busy, so the
# stages run one after another. Tried: building the Release, sanitizer and
# fuzz configurations behind the ctest stage at the lowest priority. The
# ctest stage left them so little processor time that the first of them,
# the Release GCC build, had not finished when 163 of its 184 tests had
# run, so nearly all of their work still came after it. Within the ctest
# stage the unit tests and the two reproducibility builds (at the lowest
# priority) run beside the end-to-end tests on the shared cluster (ctest
# -j4).
#   tools/test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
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
finish() {
  local row name seconds result
  printf '\n%-44s %8s  %s\n' stage seconds result
  for row in "${rows[@]}"; do
    IFS='|' read -r name seconds result <<<"$row"
    printf '%-44s %8s  %s\n' "$name" "$seconds" "$result"
  done
  printf '%-44s %8s\n' total "$(($(date +%s) - start_all))"
  exit "$1"
}

stage "set-up" tools/setup.sh aarch64 || finish 1
stage "build: aarch64 installer" bash -c 'make --no-print-directory build ARCH=aarch64 BUILD=build-aarch64 &&
  cmake --build build-aarch64 --target packager_outdated' || finish 1
stage "build: native, with the end-to-end tests" \
  make --no-print-directory build CMAKE_FLAGS="-DPACKAGER_AARCH64_INSTALLER=$root/build-aarch64/packager" || finish 1
# A make test started in the background of a script starts with SIGINT
# ignored; the tests, which check what Ctrl-C does, start with it at its
# default.
stage "ctest: unit, end-to-end, reproducibility" \
  env --default-signal=INT ctest --test-dir build --output-on-failure -j4 || finish 1
for cxx in g++ clang++; do
  stage "build: Release, $cxx" make --no-print-directory release-build CXX_RELEASE=$cxx || finish 1
  stage "unit tests: Release, $cxx" env --default-signal=INT make --no-print-directory release-unit CXX_RELEASE=$cxx ||
    finish 1
done
for sanitizer in asan tsan; do
  stage "build: $sanitizer" make --no-print-directory sanitizer-build SANITIZER=$sanitizer || finish 1
  stage "unit tests: $sanitizer" env --default-signal=INT make --no-print-directory sanitizer-unit SANITIZER=$sanitizer ||
    finish 1
done
stage "build: fuzz targets" make --no-print-directory fuzz-build || finish 1
stage "fuzz: every target, 20 s each" tools/fuzz.sh build-fuzz 20 || finish 1
finish 0
