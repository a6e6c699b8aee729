#!/usr/bin/env bash
# Builds the phone's installer (scripts/build-cab.sh) and checks it: the
# cabinet checker (tests/ce/check_cab.py, written from the format's
# documentation, sharing nothing with the builder) on build-ce/skybridge.cab
# and the installed executable, then the checker's own tests, which make one
# fault at a time in a repacked copy and expect it named. Exits non-zero on
# any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cabextract gcab python3
scripts/build-cab.sh
python3 tests/ce/check_cab.py build-ce/skybridge.cab build-ce/bin/skybridge.exe build-ce/bin/skybridge-settings.exe
python3 -m unittest discover -s tests/ce -p test_check_cab.py
