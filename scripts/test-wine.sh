#!/usr/bin/env bash
# Builds the device program and runs its end-to-end scenarios under Wine:
# stand-ins of coredll.dll and cellcore.dll beside it, a local HTTP server on
# port 80, all inside a private network namespace. Installs Wine and the cross
# compiler when they are missing. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

scripts/install-packages.sh wine wine64 g++-mingw-w64-x86-64 python3 iproute2
scripts/build-win32.sh

exe=build-win32/bin/skybridge.exe
objdump=x86_64-w64-mingw32-objdump

# The executable imports system DLLs only; the Windows CE libraries are looked
# up at run time and must not appear in its import table.
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -fu)
echo "Imports of $exe:" $imports
if echo "$imports" | grep -qiE '^(coredll|cellcore)\.dll$'; then
  echo "error: $exe imports a Windows CE library" >&2
  exit 1
fi
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll|user32.dll|advapi32.dll|wininet.dll|msvcrt.dll) ;;
    *) echo "error: $exe imports $dll, which is not a system DLL" >&2; exit 1 ;;
  esac
done

# The test fixtures: stand-ins of the two Windows CE libraries and the message box probe.
fixtures=build-win32/wine-fixtures
sources=tests/wine/fixtures
mkdir -p "$fixtures"
cc=(x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -static-libgcc -I.)
"${cc[@]}" -shared -o "$fixtures/coredll.dll" "$sources/coredll_standin.c" "$sources/coredll_standin.def"
"${cc[@]}" -shared -o "$fixtures/cellcore.dll" "$sources/cellcore_standin.c" "$sources/cellcore_standin.def"
"${cc[@]}" -municode -o "$fixtures/msgbox_probe.exe" "$sources/msgbox_probe.c"

# Wine's requests must reach the test server only: a network namespace of
# its own with just the loopback, where port 80 may be bound.
namespace=(unshare -n)
[ "$(id -u)" -ne 0 ] && namespace=(unshare -r -n)
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u DISPLAY \
  SKYBRIDGE_WIN32_BUILD="$PWD/build-win32" \
  timeout 900 "${namespace[@]}" sh -c 'ip link set lo up && exec python3 tests/wine/run_wine_tests.py'

echo "Device build and Wine scenarios passed in $(( $(date +%s) - started )) s."
