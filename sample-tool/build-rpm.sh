#!/usr/bin/env bash
# Builds the sample vorn package:
#   build-rpm.sh OUTPUT DATA_TOOL SOURCE_DIR WORK_DIR [ARCH [DATA_BYTES [VERSION]]]
# ARCH is the processor the package is for (x86_64 by default, or aarch64);
# DATA_BYTES the size of the tool's data, which is most of the package
# (17557300 by default, as heavy as the real tool's); VERSION the package's
# version and the one the tool answers (1.0.0 by default: the carried one;
# the tests install others as earlier and later builds).
# Everything that would make two builds differ (build time, host name, file
# times, compression level) is pinned, so the same inputs give the same bytes.
set -euo pipefail
out=$1 data_tool=$2 src=$3 work=$4 arch=${5:-x86_64} data_bytes=${6:-17557300} version=${7:-1.0.0}
rm -rf "$work"
mkdir -p "$work"/{SOURCES,BUILD,BUILDROOT,RPMS,SRPMS,SPECS}
"$data_tool" "$work/SOURCES/vorn-data.bin" "$data_bytes"
cp "$src/vorn.sh" "$src/vorn-bash-completion.bash" "$work/SOURCES/"
sed -i "s/^\(    echo \"vorn version \)1\.0\.0 /\1$version /" "$work/SOURCES/vorn.sh"
export SOURCE_DATE_EPOCH=1779268936
touch -d "@$SOURCE_DATE_EPOCH" "$work"/SOURCES/*
# A database of its own in the work folder: rpmbuild opens one, and this
# machine's (root's ~/.rpmdb on Debian) is not the build's to touch; the
# tests compare it before and after a cluster's life, and a build beside
# them changed its time.
rpmbuild -bb --quiet \
  --define "_dbpath $work/rpmdb" \
  --define "_topdir $work" \
  --define "_buildhost packager-build" \
  --define "use_source_date_epoch_as_buildtime 1" \
  --define "clamp_mtime_to_source_date_epoch 1" \
  --define "_binary_payload w9.gzdio" \
  --define "_binary_filedigest_algorithm 8" \
  --define "debug_package %{nil}" \
  --define "__os_install_post %{nil}" \
  --define "_build_id_links none" \
  --define "sample_version $version" \
  --target "$arch-linux" \
  "$src/vorn.spec" 2> >(grep -v -e 'RPM should not be used directly' -e 'Use Alien to create' -e '^$' >&2 || true)
cp "$work/RPMS/$arch/vorn-$version-1.$arch.rpm" "$out.new"
mv "$out.new" "$out"
