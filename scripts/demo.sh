#!/usr/bin/env bash
# The main job on an emulated device: builds the host programs, sets up the
# weather application's stand-in and the lock screen's key on a fresh device,
# starts skybridge resident, lets the weather change a few times and shows what
# the lock screen shows after each change, then stops the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null

bin="$PWD/build/bin"
if [ -z "${SKYBRIDGE_DEVICE:-}" ]; then
  export SKYBRIDGE_DEVICE="$PWD/build/demo-device"
  rm -rf "$SKYBRIDGE_DEVICE"
fi
dev() { "$bin/skybridge-device" "$@"; }
say() { printf '\n== %s\n' "$*"; }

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
mkdir -p "$wallpapers"
for code in 0 5 26 32 38; do : > "$wallpapers/$code.jpg"; done

observed() { date -u -d "$1" +'%Y%m%d %H%M'; }
dev weather set temp_c=-5 dewpoint_c=-7 windchill_c=-9 wind_mps=3 relative_humidity=80 \
  pressure_mm=745 sky_icon=9 "observation_time=$(observed '-20 minutes')"

say "Starting skybridge resident"
"$bin/skybridge" </dev/null &
resident=$!
sleep 1
dev lockscreen
echo "Next start: $(dev runat)"

change() {
  say "The weather changes: $*"
  dev weather set "$@" "observation_time=$(observed '-5 minutes')"
  sleep 9  # the program waits 8 seconds after a change before it reads
  dev lockscreen
  echo "Next start: $(dev runat)"
}
change temp_c=2 dewpoint_c=0 windchill_c=-1 wind_mps=5 relative_humidity=91 sky_icon=5
change temp_c=12 dewpoint_c=4 wind_mps=1 relative_humidity=60 sky_icon=2
change temp_c=7 relative_humidity=97 sky_icon=13

stop_resident
say "Pending start after the program ended: '$(dev runat)'"
say "The event log"
dev log
