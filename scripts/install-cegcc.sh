#!/usr/bin/env bash
# Installs the cegcc arm-mingw32ce toolchain (Windows CE on ARM, GCC 4.4) when
# it is missing, and prints the folder it lies in on standard output (install
# messages go to standard error).
#
# The toolchain's source, build and install scripts and checksums are in
# third_party/cegcc/. Its prefix lies outside the repository: $CEGCC_PREFIX
# when set, else /opt/mingw32ce when root or when /opt is writable, else the
# per-user ${XDG_DATA_HOME:-~/.local/share}/mingw32ce. Into it, in this order:
#   1. the toolchain already there, when it is the one of this source, is used;
#   2. else a prebuilt copy (cegcc-arm-mingw32ce-x86_64-linux.tar.xz) is
#      unpacked when one is at hand and its checksum is the one in
#      third_party/cegcc/SHA256SUMS: the tarball in the folder $CEGCC_DIST
#      names (or that file itself), else, with CEGCC_DIST unset, one in
#      ../shared/toolchains/cegcc/ beside the repository or in
#      third_party/cegcc/;
#   3. else the toolchain is built from third_party/cegcc/cegcc-src.tar.xz
#      with $CEGCC_JOBS parallel jobs (default: all processors), which takes
#      about 25 minutes of processor time and, as root, installs the build
#      packages it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

toolchain=$PWD/third_party/cegcc
prebuilt_name=cegcc-arm-mingw32ce-x86_64-linux.tar.xz

if [ -n "${CEGCC_PREFIX:-}" ]; then
  prefix=$CEGCC_PREFIX
elif [ "$(id -u)" -eq 0 ] || [ -w /opt ]; then
  prefix=/opt/mingw32ce
else
  prefix=${XDG_DATA_HOME:-$HOME/.local/share}/mingw32ce
fi
jobs=${CEGCC_JOBS:-$(nproc)}

# The prebuilt copy to offer install.sh, if any.
prebuilt=
if [ -n "${CEGCC_DIST+set}" ]; then
  candidates=("$CEGCC_DIST")
else
  candidates=(../shared/toolchains/cegcc "$toolchain")
fi
for candidate in "${candidates[@]}"; do
  [ -d "$candidate" ] && candidate=$candidate/$prebuilt_name
  if [ -f "$candidate" ]; then
    prebuilt=$(cd "$(dirname "$candidate")" && pwd)/$(basename "$candidate")
    break
  fi
done
if [ -n "${CEGCC_DIST:-}" ] && [ -z "$prebuilt" ]; then
  echo "install-cegcc.sh: CEGCC_DIST=$CEGCC_DIST holds no $prebuilt_name" >&2
fi

scripts/install-packages.sh xz-utils >&2

# install.sh takes the prebuilt copy from its own folder: a scratch folder
# holds it beside links to the repository's scripts, source and checksums.
stage=$(mktemp -d "${TMPDIR:-/tmp}/cegcc-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
for file in install.sh build.sh SHA256SUMS cegcc-src.tar.xz; do
  ln -s "$toolchain/$file" "$stage/$file"
done
[ -n "$prebuilt" ] && ln -s "$prebuilt" "$stage/$prebuilt_name"

bash "$stage/install.sh" "$prefix" "$jobs" >&2
echo "$prefix"
