#!/usr/bin/env bash
# Builds the host build in every build type with GCC (Debug, Release,
# RelWithDebInfo, MinSizeRel) and in Release with clang, warnings as errors,
# each into its own folder build-types/<compiler>-<type>. Only compiles: the
# optimisers of each type warn differently, and every one must stay clean.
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

for type in Debug Release RelWithDebInfo MinSizeRel; do
  build gcc g++ gcc "$type"
done
build clang clang++ clang Release
echo "Every build type built warning-clean."
