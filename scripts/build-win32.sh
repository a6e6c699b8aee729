#!/usr/bin/env bash
# Cross-builds the Win32 program with mingw-w64 into build-win32/bin/skybridge.exe,
# a 32-bit (i386) Windows executable like the phone's word size: the core in
# C++03 without exceptions or RTTI over the Win32 backend, the compiler's
# runtime linked in. Installs the cross compiler when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++-mingw-w64-i686

# A build folder configured for another cross compiler (the x86-64 one of
# earlier versions) cannot be switched in place: it is made anew.
toolchain=cmake/mingw-w64-i686.cmake
if [ -f build-win32/CMakeCache.txt ] && ! grep -qs "$toolchain" build-win32/CMakeFiles/*/CMakeSystem.cmake; then
  rm -rf build-win32
fi

cmake -S . -B build-win32 -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=MinSizeRel -DSKYBRIDGE_WERROR=ON
cmake --build build-win32
echo "Built build-win32/bin/skybridge.exe ($(stat -c %s build-win32/bin/skybridge.exe) bytes)"
