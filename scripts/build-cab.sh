#!/usr/bin/env bash
# Builds the phone's installer, build-ce/skybridge.cab, from the CE build
# (scripts/build-ce.sh): a Windows CE installation cabinet, uncompressed, that
# installs build-ce/bin/skybridge.exe into \Program Files\skybridge with a
# shortcut in \Windows\StartUp and one in the Start menu's Programs, and the
# settings screen build-ce/bin/skybridge-settings.exe beside it with a Start
# menu shortcut "skybridge settings". The
# instruction file and the files' cabinet names come from
# scripts/make-cab-setup.py, which lists what is installed; Debian's gcab packs
# them in the order it prints.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh gcab python3
scripts/build-ce.sh

stage=build-ce/cab
mapfile -t staged < <(python3 scripts/make-cab-setup.py "$stage")
rm -f build-ce/skybridge.cab.tmp
gcab --create --nopath build-ce/skybridge.cab.tmp "${staged[@]}"
mv build-ce/skybridge.cab.tmp build-ce/skybridge.cab
echo "Built build-ce/skybridge.cab ($(stat -c %s build-ce/skybridge.cab) bytes): ${staged[*]##*/}"
