#!/usr/bin/env bash
# Builds the 32-bit Win32 program and runs its end-to-end scenarios under
# 32-bit Wine (Debian's i386 wine32), then the settings screen's tests on a
# virtual X display (Xvfb; screenshot in build-win32/settings-screen.png):
# stand-ins of coredll.dll and cellcore.dll beside it, a local HTTP server on
# port 80, all inside a private network namespace. Installs Wine and the cross
# compiler when they are missing. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

scripts/install-packages.sh wine wine32:i386 g++-mingw-w64-i686 python3 iproute2 xvfb x11-apps
scripts/build-win32.sh

objdump=i686-w64-mingw32-objdump
for exe in build-win32/bin/skybridge.exe build-win32/bin/skybridge-settings.exe; do

# The phone's word size: a 32-bit PE for i386, not PE32+.
format=$("$objdump" -f "$exe" | sed -n 's/.*file format //p')
echo "Format of $exe: $format"
if [ "$format" != pei-i386 ]; then
  echo "error: $exe is $format, not a 32-bit pei-i386 executable" >&2
  exit 1
fi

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
done

# The test fixtures: stand-ins of the two Windows CE libraries and the message box probe.
fixtures=build-win32/wine-fixtures
sources=tests/wine/fixtures
mkdir -p "$fixtures"
cc=(i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -static-libgcc -I.)
# The .def files name the exports undecorated, as the phone's libraries do; the
# linker matches them to the stdcall symbols (CeRunAppAtTime@8) of the 32-bit build.
dll=("${cc[@]}" -shared -Xlinker --enable-stdcall-fixup)
"${dll[@]}" -o "$fixtures/coredll.dll" "$sources/coredll_standin.c" "$sources/coredll_standin.def"
"${dll[@]}" -o "$fixtures/cellcore.dll" "$sources/cellcore_standin.c" "$sources/cellcore_standin.def"
"${cc[@]}" -municode -o "$fixtures/msgbox_probe.exe" "$sources/msgbox_probe.c"
"${cc[@]}" -municode -o "$fixtures/settings_driver.exe" "$sources/settings_driver.c"

# Wine's requests must reach the test server only: a network namespace of
# its own with just the loopback, where port 80 may be bound.
namespace=(unshare -n)
[ "$(id -u)" -ne 0 ] && namespace=(unshare -r -n)
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u DISPLAY \
  SKYBRIDGE_WIN32_BUILD="$PWD/build-win32" \
  timeout 900 "${namespace[@]}" sh -c 'ip link set lo up && python3 tests/wine/run_wine_tests.py &&
    exec python3 tests/wine/run_settings_screen_tests.py'

echo "Win32 build, Wine scenarios and settings screen passed in $(( $(date +%s) - started )) s."
