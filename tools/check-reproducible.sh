#!/usr/bin/env bash
# Builds the installer twice from the same sources, copied into two folders
# of different names, and compares the results byte for byte: the executable
# and its debug file. Prints both SHA-256 sums; fails when they differ.
#   tools/check-reproducible.sh [WORK_DIR]
# SOURCE_DATE_EPOCH (the build time the installer records) defaults to the
# time of the last commit.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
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
  cmake -S "$work/$side/src" -B "$work/$side/build" -G Ninja -DPACKAGER_E2E=OFF >/dev/null
  cmake --build "$work/$side/build" --target packager >"$work/$side/build.log" 2>&1 ||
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
