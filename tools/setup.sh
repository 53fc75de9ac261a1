#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, when missing.
# Quick when everything is already there.
#   tools/setup.sh [aarch64]   also what cross-building for aarch64 needs:
#                              the cross compiler and the emulator that runs
#                              its programs here
set -euo pipefail
packages=(
  g++ cmake ninja-build make binutils file
  libyaml-cpp-dev libxxhash-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  openssh-server openssh-client rsync rpm busybox-static
  clang libclang-rt-14-dev
  util-linux iproute2 procps tmux tzdata time
)
case "${1-}" in
  "") ;;
  aarch64) packages+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static) ;;
  *) echo "setup: no cross build for ${1}" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
