#!/usr/bin/env bash
# Builds the CE build (scripts/build-ce.sh) and checks build-ce/bin/skybridge.exe
# with the toolchain's own tools: an ARM Windows CE GUI executable for CE 4.20
# with a 64 KB stack reserve that imports only COREDLL.dll and WININET.dll,
# only names that the toolchain's CE import libraries define, and looks the
# Connection Manager and CeRunAppAtTime up at run time; and the settings
# screen build-ce/bin/skybridge-settings.exe, which imports COREDLL.dll alone.
# Prints their sizes. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-ce.sh
prefix=$(sed -n 's/^SKYBRIDGE_CEGCC_PREFIX:PATH=//p' build-ce/CMakeCache.txt)
[ -n "$prefix" ] || { echo "error: build-ce/CMakeCache.txt names no toolchain" >&2; exit 1; }
objdump=$prefix/bin/arm-mingw32ce-objdump
nm=$prefix/bin/arm-mingw32ce-nm
libs=$prefix/arm-mingw32ce/lib
exe=build-ce/bin/skybridge.exe

passes=0
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

headers=$("$objdump" -p "$exe")
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"; }

format=$(sed -n 's/.*file format //p' <<<"$headers" | head -n 1)
[ "$format" = pei-arm-wince-little ] && pass "format $format" || fail "format is '$format', not pei-arm-wince-little"

# objdump names subsystem 9 "Wince CUI"; 9 is IMAGE_SUBSYSTEM_WINDOWS_CE_GUI.
subsystem=$(field Subsystem)
[ "$subsystem" = 00000009 ] && pass "subsystem 9 (Windows CE GUI)" || fail "subsystem is '$subsystem', not 00000009"

version="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
[ "$version" = 4.20 ] && pass "subsystem version $version" || fail "subsystem version is $version, not 4.20"

# CE's default stack reserve, 64 KB, rather than the linker's 2 MB.
stack=$(field SizeOfStackReserve)
[ "$stack" = 00010000 ] && pass "stack reserve 64 KB" || fail "stack reserve is 0x$stack, not 0x00010000 (64 KB)"

# The import table: "DLL NAME" lines, then one "DLL name" line per imported name.
imports=$(awk '
  /^\tDLL Name: / { dll = $3; print "DLL " dll; next }
  dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF; next }
  /^$/ { dll = "" }' <<<"$headers")
dlls=$(awk '$1 == "DLL" { print $2 }' <<<"$imports")
echo "imports:" $dlls
for dll in $dlls; do
  case "${dll^^}" in
    COREDLL.DLL|WININET.DLL) ;;
    *) fail "imports $dll, which is neither COREDLL.dll nor WININET.dll" ;;
  esac
done
grep -qix COREDLL.dll <<<"$dlls" && grep -qix WININET.dll <<<"$dlls" && pass "imports COREDLL.dll and WININET.dll only" ||
  fail "COREDLL.dll or WININET.dll missing from the imports"

# Every imported name must be one the toolchain's import library for its DLL defines.
for dll in $dlls; do
  case "${dll^^}" in
    COREDLL.DLL) library=$libs/libcoredll.a ;;
    WININET.DLL) library=$libs/libwininet.a ;;
    *) continue ;;
  esac
  defined=$("$nm" "$library" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u)
  names=$(awk -v dll="$dll" '$1 == dll { print $2 }' <<<"$imports" | sort -u)
  unknown=$(comm -23 <(echo "$names") <(echo "$defined"))
  count=$(wc -l <<<"$names")
  [ -z "$unknown" ] && pass "$count names from $dll, each defined by $(basename "$library")" ||
    fail "names from $dll that $(basename "$library") does not define:" $unknown
done

# Looked up at run time, so that the program also starts where they are missing.
runtime=$(awk '$1 != "DLL" && ($2 == "CeRunAppAtTime" || $2 ~ /^ConnMgr/) { print $2 }' <<<"$imports")
grep -qi cellcore <<<"$dlls" && fail "imports cellcore.dll"
[ -z "$runtime" ] && pass "CeRunAppAtTime and the Connection Manager stay run-time look-ups" ||
  fail "imports" $runtime
# CE's headers make SetEvent an inline over EventModify; coredll exports no SetEvent.
awk '$1 != "DLL" && $2 == "SetEvent" { found = 1 } END { exit !found }' <<<"$imports" && fail "imports SetEvent"

# The entry the start-up code calls, unmangled.
main_object=build-ce/platform/win32/CMakeFiles/skybridge.dir/main.cpp.obj
"$nm" "$main_object" | grep -q ' T WinMain$' && pass "entry WinMain (C linkage)" || fail "no unmangled WinMain in $main_object"

echo "size: $(stat -c %s "$exe") bytes"

# The settings screen: the same headers, COREDLL.dll alone (its dialog calls
# are coredll's; aygshell's SHInitDialog is looked up at run time).
screen=build-ce/bin/skybridge-settings.exe
headers=$("$objdump" -p "$screen")
format=$(sed -n 's/.*file format //p' <<<"$headers" | head -n 1)
[ "$format" = pei-arm-wince-little ] && pass "settings screen: format $format" ||
  fail "settings screen: format is '$format'"
[ "$(field Subsystem)" = 00000009 ] && pass "settings screen: subsystem 9 (Windows CE GUI)" ||
  fail "settings screen: subsystem is '$(field Subsystem)'"
version="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
[ "$version" = 4.20 ] && pass "settings screen: subsystem version $version" ||
  fail "settings screen: subsystem version is $version"
[ "$(field SizeOfStackReserve)" = 00010000 ] && pass "settings screen: stack reserve 64 KB" ||
  fail "settings screen: stack reserve is 0x$(field SizeOfStackReserve)"
screen_imports=$(awk '
  /^\tDLL Name: / { dll = $3; print "DLL " dll; next }
  dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF; next }
  /^$/ { dll = "" }' <<<"$headers")
screen_dlls=$(awk '$1 == "DLL" { print $2 }' <<<"$screen_imports")
echo "settings screen imports:" $screen_dlls
[ "$(tr '[:lower:]' '[:upper:]' <<<"$screen_dlls")" = COREDLL.DLL ] && pass "settings screen: imports COREDLL.dll only" ||
  fail "settings screen imports" $screen_dlls
defined=$("$nm" "$libs/libcoredll.a" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u)
names=$(awk '$1 != "DLL" { print $2 }' <<<"$screen_imports" | sort -u)
unknown=$(comm -23 <(echo "$names") <(echo "$defined"))
[ -z "$unknown" ] && pass "settings screen: $(wc -l <<<"$names") names, each defined by libcoredll.a" ||
  fail "settings screen: names libcoredll.a does not define:" $unknown
for name in DialogBoxIndirectParamW SendDlgItemMessageW SetDlgItemTextW EndDialog; do
  grep -qx "$name" <<<"$names" || fail "settings screen does not import $name"
done
grep -qx SHInitDialog <<<"$names" && fail "settings screen imports SHInitDialog"
"$nm" build-ce/settings_screen/CMakeFiles/skybridge-settings.dir/settings_screen.cpp.obj | grep -q ' T WinMain$' &&
  pass "settings screen: entry WinMain (C linkage)" || fail "settings screen: no unmangled WinMain"
echo "settings screen size: $(stat -c %s "$screen") bytes"

echo "CE build checks: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
