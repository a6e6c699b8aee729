#!/usr/bin/env bash
# Installs the cegcc arm-mingw32ce toolchain (Windows CE on ARM, GCC 4.4) when
# it is missing, and prints the folder it lies in on standard output (install
# messages go to standard error).
#
# The toolchain comes from ../shared/toolchains/cegcc/ beside the repository
# (CEGCC_DIST names another copy), installed by its install.sh into a fixed
# prefix outside the repository: $CEGCC_PREFIX when set, else /opt/mingw32ce
# when root or when /opt is writable, else the per-user
# ${XDG_DATA_HOME:-~/.local/share}/mingw32ce. install.sh returns at once when
# the prefix already holds this toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."

dist=${CEGCC_DIST:-../shared/toolchains/cegcc}
if [ -n "${CEGCC_PREFIX:-}" ]; then
  prefix=$CEGCC_PREFIX
elif [ "$(id -u)" -eq 0 ] || [ -w /opt ]; then
  prefix=/opt/mingw32ce
else
  prefix=${XDG_DATA_HOME:-$HOME/.local/share}/mingw32ce
fi

if [ -x "$dist/install.sh" ]; then
  scripts/install-packages.sh xz-utils >&2
  "$dist/install.sh" "$prefix" >&2
elif [ ! -x "$prefix/bin/arm-mingw32ce-g++" ]; then
  echo "error: no cegcc toolchain in $prefix, and no $dist/install.sh to install it (set CEGCC_DIST)" >&2
  exit 1
fi
echo "$prefix"
