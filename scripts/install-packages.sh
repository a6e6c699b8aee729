#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# running apt-get update only when something is. A package of another
# architecture (wine32:i386) adds that architecture first. Runs apt-get through
# sudo when not root. Prints one line, what it installs; the package manager's
# own output is kept aside and shown in full only when a step fails.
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

apt_log=$(mktemp "${TMPDIR:-/tmp}/skybridge-apt.XXXXXX")
trap 'rm -f "$apt_log"' EXIT
# Runs one package manager step into the log; on failure the whole log so far
# goes to standard error, then the step that failed, and the script ends with
# the step's status.
quietly() {
  local status=0
  "$@" >>"$apt_log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$apt_log" >&2
    echo "error: installing ${missing[*]} failed (exit $status): $*" >&2
    exit "$status"
  fi
}
quietly "${sudo_cmd[@]}" apt-get update
quietly env DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
