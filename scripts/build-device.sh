#!/usr/bin/env bash
# Cross-builds the device program with mingw-w64 into build-win32/bin/skybridge.exe:
# the core in C++03 without exceptions or RTTI over the Win32 backend, the
# compiler's runtime linked in. Installs the cross compiler when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Installs the Debian packages given that are missing; apt-get update only then.
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing cmake ninja-build g++-mingw-w64-x86-64

cmake -S . -B build-win32 -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
cmake --build build-win32
echo "Built build-win32/bin/skybridge.exe ($(stat -c %s build-win32/bin/skybridge.exe) bytes)"
