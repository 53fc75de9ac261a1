#!/usr/bin/env bash
# Checks that an installer build is the kind that ships: static, stripped,
# its debug file beside it, its payload the last thing in the file, and
# checking itself: whole, it shows the help screen; cut inside its program
# or inside its payload, it refuses in one line with status 1. It runs the
# installer in an empty root holding only the file and /proc, never on this
# machine's platform paths.
#   tools/check-installer.sh EXECUTABLE
set -euo pipefail
exe=$(realpath "$1")
fail() { echo "check-installer: $exe: $*" >&2; exit 1; }
[ -f "$exe.debug" ] || fail "no debug file beside it"
description=$(file -b "$exe")
case "$description" in *"statically linked"*", stripped"*) ;; *) fail "not static and stripped: $description" ;; esac
headers=$(readelf -lW "$exe")
grep -q INTERP <<<"$headers" && fail "asks for a dynamic loader"
# The payload segment (the last one) starts after every other segment's bytes.
offsets=() ends=()
while read -r type offset _ _ file_size _; do
  [ "$type" = LOAD ] || continue
  offsets+=($((offset))) ends+=($((offset + file_size)))
done <<<"$headers"
payload_offset=${offsets[-1]} program_end=0
for end in "${ends[@]:0:${#ends[@]}-1}"; do [ "$end" -gt "$program_end" ] && program_end=$end; done
[ "$program_end" -le "$payload_offset" ] || fail "its payload is not last"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/proc"
run() { # LENGTH: runs the first LENGTH bytes of the installer with --help
  head -c "$1" "$exe" > "$root/packager"
  chmod 0755 "$root/packager"
  unshare -m --propagation private sh -c 'mount -t proc proc "$1/proc" && exec chroot "$1" /packager --help' \
    sh "$root" >"$root/out" 2>"$root/err"
}
size=$(stat -c %s "$exe")
run "$size" || fail "the whole file does not show its help screen: $(cat "$root/err")"
grep -q -- '--install' "$root/out" || fail "no help screen"
for length in $((program_end / 2)) $((payload_offset + (size - payload_offset) / 2)); do
  status=0
  run "$length" || status=$?
  [ "$status" = 1 ] || fail "cut to $length bytes: status $status, not 1"
  [ "$(wc -l <"$root/err")" = 1 ] && grep -q "The installer file is incomplete ($length bytes, $size expected)" "$root/err" ||
    fail "cut to $length bytes: $(cat "$root/err")"
done
echo "check-installer: $exe: static, stripped, payload last, refuses cut copies"
