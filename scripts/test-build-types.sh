#!/usr/bin/env bash
# Builds the host build in every build type with GCC (Debug, Release,
# RelWithDebInfo, MinSizeRel) and in Release with clang, warnings as errors,
# each into its own folder build-types/<compiler>-<type>. Only compiles: the
# optimisers of each type warn differently, and every one must stay clean.
# Arguments name a subset, e.g. "gcc-Release clang-Release"; the test command
# leaves out gcc-RelWithDebInfo, which is its host build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-packages.sh clang

build() {
  local compiler=$1 cxx=$2 cc=$3 type=$4
  local folder="build-types/$compiler-$type"
  echo "== $compiler $type"
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DSKYBRIDGE_WERROR=ON \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  cmake --build "$folder" -j "$(nproc)"
}

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(gcc-Debug gcc-Release gcc-RelWithDebInfo gcc-MinSizeRel clang-Release)
for name in "${wanted[@]}"; do
  case "$name" in
    gcc-Debug | gcc-Release | gcc-RelWithDebInfo | gcc-MinSizeRel) build gcc g++ gcc "${name#gcc-}" ;;
    clang-Debug | clang-Release | clang-RelWithDebInfo | clang-MinSizeRel) build clang clang++ clang "${name#clang-}" ;;
    *) echo "usage: scripts/test-build-types.sh [COMPILER-TYPE ...] (gcc or clang; Debug, Release, RelWithDebInfo or MinSizeRel)" >&2; exit 2 ;;
  esac
done
echo "Every build type built warning-clean."
