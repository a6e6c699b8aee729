#!/usr/bin/env bash
# Cross-builds the CE build, the phone's executable, into build-ce/bin/skybridge.exe:
# the core and the Win32 backend's Windows CE branches, compiled by the cegcc
# arm-mingw32ce toolchain (GCC 4.4) as C++98 without exceptions or RTTI, for
# Windows CE 4.20 or later on ARM.
#
# The toolchain comes from ../shared/toolchains/cegcc/ beside the repository
# (CEGCC_DIST names another copy) and is installed by its install.sh when
# missing, into a fixed prefix outside the repository: $CEGCC_PREFIX when set,
# else /opt/mingw32ce when root or when /opt is writable, else the per-user
# ${XDG_DATA_HOME:-~/.local/share}/mingw32ce. install.sh returns at once when
# the prefix already holds this toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."

dist=${CEGCC_DIST:-../shared/toolchains/cegcc}
if [ -n "${CEGCC_PREFIX:-}" ]; then
  prefix=$CEGCC_PREFIX
elif [ "$(id -u)" -eq 0 ] || [ -w /opt ]; then
  prefix=/opt/mingw32ce
else
  prefix=${XDG_DATA_HOME:-$HOME/.local/share}/mingw32ce
fi

scripts/install-packages.sh cmake ninja-build xz-utils
if [ -x "$dist/install.sh" ]; then
  "$dist/install.sh" "$prefix"
elif [ ! -x "$prefix/bin/arm-mingw32ce-g++" ]; then
  echo "error: no cegcc toolchain in $prefix, and no $dist/install.sh to install it (set CEGCC_DIST)" >&2
  exit 1
fi

cmake -S . -B build-ce -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/cegcc-arm-wince.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DSKYBRIDGE_CEGCC_PREFIX="$prefix"
cmake --build build-ce
echo "Built build-ce/bin/skybridge.exe ($(stat -c %s build-ce/bin/skybridge.exe) bytes) with the toolchain in $prefix"
