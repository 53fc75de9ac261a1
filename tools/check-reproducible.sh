#!/usr/bin/env bash
# Builds the installer twice from the same sources, copied into two folders
# of different names, and compares the results byte for byte: the executable
# and its debug file. Prints both SHA-256 sums; fails when they differ.
#   tools/check-reproducible.sh [--arch aarch64] [WORK_DIR]
# SOURCE_DATE_EPOCH (the build time the installer records) defaults to the
# time of the last commit. An aarch64 check cross-builds with the sysroot in
# build-aarch64/ (made when missing) and the build-time helpers of a native
# build, build/ unless PACKAGER_HOST_TOOLS_DIR names another (make
# host-tools builds them).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cross=()
if [ "${1-}" = --arch ]; then
  [ "${2-}" = aarch64 ] || { echo "check-reproducible: no cross build for ${2-}" >&2; exit 2; }
  tools=${PACKAGER_HOST_TOOLS_DIR:-$src/build}
  [ -x "$tools/installer_seal" ] && [ -x "$tools/make_tool_data" ] ||
    { echo "check-reproducible: no build-time helpers in $tools (make host-tools)" >&2; exit 1; }
  "$src/tools/aarch64-sysroot.sh" "$src/build-aarch64/sysroot"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" -DPACKAGER_SYSROOT="$src/build-aarch64/sysroot"
         -DPACKAGER_HOST_TOOLS_DIR="$tools")
  shift 2
fi
work=${1:-$(mktemp -d /tmp/packager-repro-XXXXXX)}
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

# The sources as git sees them in the work tree: tracked files and new ones
# that are not ignored.
files=$(cd "$src" && git ls-files --cached --others --exclude-standard | while read -r f; do
  [ -f "$f" ] && printf '%s\n' "$f"; done)
sides=(first second-build-at-another-path)
for side in "${sides[@]}"; do
  mkdir -p "$work/$side/src"
  (cd "$src" && printf '%s\n' "$files" | tar -cf - -T -) | tar -C "$work/$side/src" -xf -
  cmake -S "$work/$side/src" -B "$work/$side/build" -G Ninja -DPACKAGER_E2E=OFF "${cross[@]}" >/dev/null
  # At the lowest priority: make test runs this beside the end-to-end tests.
  nice -n 19 cmake --build "$work/$side/build" --target packager >"$work/$side/build.log" 2>&1 ||
    { cat "$work/$side/build.log" >&2; exit 1; }
done
status=0
for file in packager packager.debug; do
  a=$(sha256sum <"$work/${sides[0]}/build/$file" | cut -d' ' -f1)
  b=$(sha256sum <"$work/${sides[1]}/build/$file" | cut -d' ' -f1)
  printf '%-15s %s\n%-15s %s\n' "$file" "$a" "" "$b"
  [ "$a" = "$b" ] || { echo "reproducible: $file differs between the two builds" >&2; status=1; }
done
[ $status = 0 ] && echo "reproducible: both builds are byte-identical"
exit $status
