#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# running apt-get update only when something is. A package of another
# architecture (wine32:i386) adds that architecture first. Runs apt-get through
# sudo when not root.
set -euo pipefail

missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
for package in "${missing[@]}"; do
  [[ "$package" == *:* ]] || continue
  architecture=${package##*:}
  [ "$architecture" = "$(dpkg --print-architecture)" ] && continue
  dpkg --print-foreign-architectures | grep -qx "$architecture" ||
    "${sudo_cmd[@]}" dpkg --add-architecture "$architecture"
done
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
