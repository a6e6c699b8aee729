#!/usr/bin/env bash
# Installs what the host build and its tests need, only what is missing
# (chromium: the headless browser that renders the lock screen page).
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" \
  cmake ninja-build g++ pkg-config \
  libsqlite3-dev libcurl4-openssl-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  python3 tzdata procps valgrind chromium
