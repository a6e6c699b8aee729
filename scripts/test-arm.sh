#!/usr/bin/env bash
# Builds the core and the emulated device for 32-bit ARM Linux (ARMv5TE, soft
# float: the XScale CPUs of the phones) and runs their GoogleTest programs under
# qemu-user on a PXA270. Debian's armel C library cannot be installed beside the
# host's, so the ARM libraries (the C library, SQLite, libcurl and what they
# need) are Debian's armel packages unpacked into build-arm/sysroot, fetched with
# a private apt state under build-arm/apt that leaves the host's alone; the ARM
# GoogleTest is built from Debian's googletest source into the same folder.
# Installs the cross compiler and qemu when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
jobs=$(( $(nproc) * 2 ))

scripts/install-packages.sh cmake ninja-build g++-arm-linux-gnueabi qemu-user googletest python3

build=$PWD/build-arm
sysroot=$build/sysroot
toolchain=$PWD/cmake/arm-linux-gnueabi.cmake
export PKG_CONFIG_LIBDIR=$sysroot/usr/lib/arm-linux-gnueabi/pkgconfig
export PKG_CONFIG_SYSROOT_DIR=$sysroot

# The run-time libraries with everything they depend on, and the two
# development packages for their headers and link names (not their
# dependencies: the compiler has its own C library headers).
make_sysroot() {
  local apt_dir=$build/apt
  rm -rf "$apt_dir" "$sysroot"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs" "$sysroot"
  : >"$apt_dir/status"
  local apt_options=(-o "Dir::State=$apt_dir" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::State::status=$apt_dir/status" -o "Dir::Cache=$apt_dir/cache"
    -o APT::Architecture=armel -o APT::Architectures::=armel -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
  local packages
  mapfile -t packages < <(apt-cache "${apt_options[@]}" depends --recurse --no-recommends --no-suggests \
      --no-conflicts --no-breaks --no-replaces --no-enhances libcurl4 libsqlite3-0 libstdc++6 |
    grep -E '^(lib|zlib)' | sort -u)
  (cd "$apt_dir/debs" && apt-get -qq "${apt_options[@]}" download "${packages[@]}" libsqlite3-dev libcurl4-openssl-dev)
  for deb in "$apt_dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Links that name an absolute path (/lib/ld-linux.so.3 -> /lib/arm-linux-gnueabi/...)
  # point into the sysroot instead, relative to where they lie.
  local link target
  while IFS= read -r link; do
    target=$(readlink "$link")
    [[ "$target" == /* ]] || continue
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot" -type l)
  touch "$sysroot/.unpacked"
}
[ -e "$sysroot/.unpacked" ] || make_sysroot

if [ ! -e "$sysroot/usr/include/gtest/gtest.h" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSKYBRIDGE_ARM_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
  cmake --build "$build/googletest"
  DESTDIR=$sysroot cmake --install "$build/googletest"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DSKYBRIDGE_ARM_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYBRIDGE_WERROR=ON
cmake --build "$build" --target skybridge_unit_tests
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^e2e\.'

echo "ARM unit tests passed under qemu-arm -cpu pxa270 in $(( $(date +%s) - started )) s."
