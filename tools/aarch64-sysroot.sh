#!/usr/bin/env bash
# Lays the aarch64 libraries and headers the installer builds with into a
# sysroot folder, from Debian's arm64 packages unpacked there: nothing is
# installed into this machine, so its native build keeps its own.
# Quick when the folder is already complete.
#   tools/aarch64-sysroot.sh DIR
set -euo pipefail
dir=$1
packages=(libyaml-cpp-dev:arm64 libyaml-cpp0.7:arm64 libxxhash-dev:arm64 nlohmann-json3-dev)
[ -f "$dir/.complete" ] && exit 0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
debs=$(mktemp -d)
chmod 0777 "$debs"  # apt downloads as its own user
trap 'rm -rf "$debs"' EXIT
if ! (cd "$debs" && apt-get download -qq "${packages[@]}" 2>/dev/null); then
  apt-get update -qq
  (cd "$debs" && apt-get download -qq "${packages[@]}")
fi
rm -rf "$dir"
mkdir -p "$dir"
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
touch "$dir/.complete"
