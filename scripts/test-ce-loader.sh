#!/usr/bin/env bash
# Runs the phone's executable on this machine: builds build-ce/bin/skybridge.exe
# (scripts/build-ce.sh) and runs it under the CE loader (tests/ce/ce_loader.py,
# a user-mode loader over the Unicorn ARM emulator): first the loader's device
# calls one by one, then the Win32 backend's scenarios, the CE build's own and
# the settings screen's on fresh CE devices in build-ce/ce-loader-work/.
# Prints, for each mode, the ARM instructions it ran and its deepest stack
# use. Installs the loader's Debian packages when they are missing. Exits
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

scripts/install-packages.sh python3 python3-unicorn python3-pefile python3-capstone
scripts/build-ce.sh

# Debian's own Python, whose packages the loader imports; a python3 found
# first on PATH (a virtual environment, pyenv) may not see them.
python=/usr/bin/python3
SKYBRIDGE_CE_BUILD="$PWD/build-ce" timeout 600 "$python" tests/ce/test_ce_services.py
SKYBRIDGE_CE_BUILD="$PWD/build-ce" timeout 600 "$python" tests/ce/run_ce_tests.py

echo "CE build under the CE loader passed in $(( $(date +%s) - started )) s."
