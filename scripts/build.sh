#!/usr/bin/env bash
# Installs what is missing and builds the host programs into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYBRIDGE_WERROR=ON
cmake --build build
