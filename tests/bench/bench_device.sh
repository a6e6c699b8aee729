# Sourced by the benchmark scripts: sets up the device that SKYBRIDGE_DEVICE
# names as a user's would be, with the lock screen's key, the program's log on
# and a current city with weather, through skybridge-device from $bin.
# Arguments are more TAG=VALUE pairs for the city's file.
set_up_device() {
  "$bin/skybridge-device" reg import - >/dev/null <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Z_U\S2U2]

[HKEY_CURRENT_USER\Software\orvex\skybridge]
"Log"=dword:00000001
REG
  "$bin/skybridge-device" weather set temp_c=-5 sky_icon=9 "$@" >/dev/null
}
