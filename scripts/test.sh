#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit and
# end-to-end tests of the host build, the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the device build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) * 2 ))

scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKYBRIDGE_SANITIZE=ON
cmake --build build-asan --target skybridge_unit_tests
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^e2e\.'

if [ -x scripts/test-fuzz.sh ]; then
  scripts/test-fuzz.sh
fi
if [ -x scripts/test-wine.sh ]; then
  scripts/test-wine.sh
fi
echo "All tests passed."
