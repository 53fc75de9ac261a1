#!/usr/bin/env bash
# Builds the installer from the same sources copied into a folder of another
# name and compares the results byte for byte: the executable and its debug
# file. Prints both SHA-256 sums; fails when they differ.
#   tools/check-reproducible.sh [--arch aarch64] [WORK_DIR]
#       two clean builds at two paths
#   tools/check-reproducible.sh --against BUILD [WORK_DIR]
#       one clean build, compared with the installer already in BUILD
#       (configured as BUILD is, at the build time BUILD recorded)
#   tools/check-reproducible.sh --against BUILD --settings
#       only prints the settings the clean build would be configured with
# SOURCE_DATE_EPOCH (the build time the installer records) defaults to the
# time of the last commit. An aarch64 check cross-builds with the sysroot in
# build-aarch64/ (made when missing) and the build-time helpers of a native
# build, build/ unless PACKAGER_HOST_TOOLS_DIR names another (make
# host-tools builds them).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
configure=()
against=""
settings_only=""
case "${1-}" in
  --arch)
    [ "${2-}" = aarch64 ] || { echo "check-reproducible: no cross build for ${2-}" >&2; exit 2; }
    tools=${PACKAGER_HOST_TOOLS_DIR:-$src/build}
    [ -x "$tools/installer_seal" ] && [ -x "$tools/payload_check" ] && [ -x "$tools/make_tool_data" ] ||
      { echo "check-reproducible: no build-time helpers in $tools (make host-tools)" >&2; exit 1; }
    "$src/tools/aarch64-sysroot.sh" "$src/build-aarch64/sysroot"
    configure=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" -DPACKAGER_SYSROOT="$src/build-aarch64/sysroot"
               -DPACKAGER_HOST_TOOLS_DIR="$tools")
    shift 2
    ;;
  --against)
    against=$(cd "${2:?check-reproducible: --against needs a build folder}" && pwd)
    [ -f "$against/CMakeCache.txt" ] && [ -f "$against/packager" ] ||
      { echo "check-reproducible: no built installer in $against" >&2; exit 1; }
    shift 2
    if [ "${1-}" = --settings ]; then
      settings_only=1
      shift
    fi
    ;;
esac
work=${1:-$(mktemp -d /tmp/packager-repro-XXXXXX)}
trap 'rm -rf "$work"' EXIT
copy=$work/second-build-at-another-path

if [ -n "$against" ]; then
  # The settings that shape the installer, as BUILD has them; a path to
  # these sources becomes the same path into the copy. The settings that
  # bound the run are the ones BUILD lists (cmake/BuildSettings.cmake).
  [ -f "$against/build-settings.txt" ] ||
    { echo "check-reproducible: $against lists no build settings (configure it again)" >&2; exit 1; }
  mapfile -t run_settings <"$against/build-settings.txt"
  for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_TOOLCHAIN_FILE PACKAGER_SYSROOT \
              PACKAGER_HOST_TOOLS_DIR PACKAGER_UNITY_BUILD PACKAGER_UNITY_BATCH_SIZE PACKAGER_PAYLOAD_DIR PACKAGER_CONFIG PACKAGER_DOWNLOAD_HOST \
              PACKAGER_STAMP_BUILD_TIME "${run_settings[@]}"; do
    line=$(grep -m1 "^$name:" "$against/CMakeCache.txt" || true)
    [ -n "$line" ] || continue
    value=${line#*=}
    case "$value" in
      # Inside BUILD (the aarch64 sysroot): linked into the copy's build
      # folder, so the paths the compiler records map alike.
      "$against"/*)
        linked=$copy/build/${value#"$against"/}
        mkdir -p "$(dirname "$linked")"
        cp -al "$value" "$linked" 2>/dev/null || cp -a "$value" "$linked"
        value=$linked ;;
      # A path to these sources; the helpers' build folder stays.
      "$src"/*)
        [ -z "$(cd "$src" && git ls-files -- "${value#"$src"/}")" ] || value=$copy/src/${value#"$src"/} ;;
    esac
    configure+=("-D$name=$value")
  done
  if [ -n "$settings_only" ]; then
    printf '%s\n' "${configure[@]}"
    exit 0
  fi
  # The build time BUILD recorded, as the copy's own.
  stamped=$against/variants/packager_variant/stamped-version
  if [ -f "$stamped" ]; then
    built=$(sed -n 's/^build[[:space:]]*//p' "$stamped")
    SOURCE_DATE_EPOCH=$(date -d "$built" +%s)
  fi
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

# The sources as git sees them in the work tree: tracked files and new ones
# that are not ignored.
files=$(cd "$src" && git ls-files --cached --others --exclude-standard | while read -r f; do
  [ -f "$f" ] && printf '%s\n' "$f"; done)
if [ -n "$against" ]; then
  sides=("$copy")
else
  sides=("$work/first" "$copy")
fi
for side in "${sides[@]}"; do
  mkdir -p "$side/src"
  (cd "$src" && printf '%s\n' "$files" | tar -cf - -T -) | tar -C "$side/src" -xf -
  cmake -S "$side/src" -B "$side/build" -G Ninja -DPACKAGER_E2E=OFF "${configure[@]}" >/dev/null
  cmake --build "$side/build" --target packager >"$side/build.log" 2>&1 ||
    { cat "$side/build.log" >&2; exit 1; }
done
first=${against:-$work/first/build}
status=0
for file in packager packager.debug; do
  a=$(sha256sum <"$first/$file" | cut -d' ' -f1)
  b=$(sha256sum <"$copy/build/$file" | cut -d' ' -f1)
  printf '%-15s %s\n%-15s %s\n' "$file" "$a" "" "$b"
  [ "$a" = "$b" ] || { echo "reproducible: $file differs between the two builds" >&2; status=1; }
done
[ $status = 0 ] && echo "reproducible: both builds are byte-identical"
exit $status
