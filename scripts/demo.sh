#!/usr/bin/env bash
# The main job on an emulated device: builds the host programs, sets up the
# weather application's stand-in, the lock screen's key and a folder of
# wallpapers on a fresh device, starts skybridge resident, lets the weather
# change a few times and shows what the lock screen shows after each change
# (also as a page and a picture in build/demo-lockscreen/), then stops the
# program and prints the event log in English.
# It works on a device of its own, build/demo-device or the folder given with
# --device, emptied first; never on the SKYBRIDGE_DEVICE exported for the
# README's examples, whose clock, zone and log it would change.
# Usage: scripts/demo.sh [--device FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

device_folder="$PWD/build/demo-device"
while [ $# -gt 0 ]; do
  case "$1" in
    --device)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "usage: scripts/demo.sh [--device FOLDER]" >&2; exit 2; }
      device_folder=$(realpath -m "$2")
      shift 2 ;;
    *) echo "scripts/demo.sh: unknown argument \"$1\"; usage: scripts/demo.sh [--device FOLDER]" >&2; exit 2 ;;
  esac
done

say() { printf '\n== %s\n' "$*"; }

# scripts/build.sh, told in a few lines: packages, configuration, compilation.
build() {
  say "Building the host programs into build/bin (scripts/build.sh)"
  mkdir -p build
  local log="$PWD/build/demo-build.log" started=$SECONDS
  if ! scripts/build.sh 2>&1 | tee "$log" | while IFS= read -r line; do
    case "$line" in
      Installing:*) echo "  installing missing Debian packages: ${line#Installing: }" ;;
      "-- Configuring done"*) echo "  configured build/ (CMake, Ninja)" ;;
      "[1/"*) steps=${line#\[1/}; echo "  compiling: ${steps%%]*} steps" ;;
      *"Linking CXX executable bin/skybridge" | *"Linking CXX executable bin/skybridge-device")
        echo "  linked build/bin/${line##*/}" ;;
      "ninja: no work to do.") echo "  build/bin is up to date" ;;
    esac
  done; then
    echo "The build failed; the last lines of $log:"
    tail -n 20 "$log"
    exit 1
  fi
  echo "  built in $((SECONDS - started)) s (the whole output: $log)"
}
build

bin="$PWD/build/bin"
export SKYBRIDGE_DEVICE="$device_folder"
dev() { "$bin/skybridge-device" "$@"; }
# A fresh device: what an earlier demo left running there is stopped, and a
# folder that is no device folder is refused, not emptied.
dev reset

pages="$PWD/build/demo-lockscreen"
rm -rf "$pages"
mkdir -p "$pages"
page_number=0
picture_note=""
# What the lock screen shows, as text, as a page and (with a headless browser) as a picture.
show_lockscreen() {
  dev lockscreen
  page_number=$((page_number + 1))
  local page="$pages/$page_number-$1"
  dev lockscreen --html "$page.html"
  echo "Lock screen page: $page.html"
  if [ -z "$picture_note" ]; then
    local why
    if why=$(dev lockscreen --png "$page.png" 2>&1 >/dev/null); then
      echo "Lock screen picture: $page.png"
    else
      picture_note="no pictures: $why"
      echo "$picture_note"
    fi
  fi
  echo "Next start: $(dev runat)"
}

resident=""
stop_resident() {
  if [ -n "$resident" ] && kill -0 "$resident" 2>/dev/null; then
    say "A second start stops the resident instance"
    "$bin/skybridge" </dev/null || true
    wait "$resident" || true
  fi
  resident=""
}
trap stop_resident EXIT

say "Device: $SKYBRIDGE_DEVICE"
dev tz Europe/Moscow
dev reg import - <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Z_U\S2U2]

[HKEY_CURRENT_USER\Software\orvex\skybridge]
"Log"=dword:00000001
"AutoUpdate"=dword:00000001
"wwpPath"="\\My Storage\\Wallpapers"
REG
wallpapers="$SKYBRIDGE_DEVICE/fs/My Storage/Wallpapers"
python3 scripts/wallpapers.py "$wallpapers"
echo "Wallpapers, named by icon code: $(cd "$wallpapers" && echo *.png)"

observed() { date -u -d "$1" +'%Y%m%d %H%M'; }
dev weather set temp_c=-5 dewpoint_c=-7 windchill_c=-9 wind_mps=3 relative_humidity=80 \
  pressure_mm=745 sky_icon=9 "observation_time=$(observed '-20 minutes')"

# Waits until the given number of passes has ended and the program sleeps
# again with its watch armed, so that what is shown is the pass's work.
wait_for_pass() {
  if ! dev wait passes "$1" || ! dev wait sleeping; then
    echo "error: the program's pass $1 did not end; its log:" >&2
    dev log >&2
    exit 1
  fi
}

say "Starting skybridge resident"
"$bin/skybridge" </dev/null &
resident=$!
wait_for_pass 1
show_lockscreen first-pass
passes=1

change() {
  local name=$1
  shift
  say "The weather changes: $* (the file's other tags keep their values)"
  dev weather set "$@" "observation_time=$(observed '-5 minutes')"
  passes=$((passes + 1))
  wait_for_pass "$passes" # the program waits 8 seconds after a change before it reads
  show_lockscreen "$name"
}
change cloudy temp_c=2 dewpoint_c=0 windchill_c=-1 wind_mps=5 relative_humidity=91 sky_icon=5
change sunny temp_c=12 dewpoint_c=4 windchill_c=12 wind_mps=1 relative_humidity=60 sky_icon=2
change thunderstorms temp_c=7 dewpoint_c=6 windchill_c=4 wind_mps=8 relative_humidity=97 sky_icon=13

stop_resident
say "Pending start after the program ended: '$(dev runat)'"
say "The event log in English (skybridge-device log shows it as the program wrote it)"
dev log --english
