#!/usr/bin/env bash
# Cross-builds the CE build, the phone's executable, into build-ce/bin/skybridge.exe:
# the core and the Win32 backend's Windows CE branches, compiled by the cegcc
# arm-mingw32ce toolchain (GCC 4.4) as C++98 without exceptions or RTTI, for
# Windows CE 4.20 or later on ARM, every stack frame under one page.
#
# Installs the toolchain when it is missing (scripts/install-cegcc.sh): a
# prebuilt copy when one is at hand ($CEGCC_DIST), else built from its source
# in third_party/cegcc/; into $CEGCC_PREFIX when set, else /opt/mingw32ce when
# root or when /opt is writable, else the per-user
# ${XDG_DATA_HOME:-~/.local/share}/mingw32ce.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build
prefix=$(scripts/install-cegcc.sh)

cmake -S . -B build-ce -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/cegcc-arm-wince.cmake -DCMAKE_BUILD_TYPE=MinSizeRel -DSKYBRIDGE_WERROR=ON \
  -DSKYBRIDGE_CEGCC_PREFIX="$prefix"
cmake --build build-ce
echo "Built build-ce/bin/skybridge.exe ($(stat -c %s build-ce/bin/skybridge.exe) bytes) with the toolchain in $prefix"
