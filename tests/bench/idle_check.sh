#!/usr/bin/env bash
# Shows that no process of the device polls: the resident instance asleep in
# its wait, the waker of its pending run-at-time request, and a scheduled
# start waiting for the mutex make no wake-up and spend no CPU time over ten
# idle seconds. A stand-in for a long pass holds the mutex meanwhile. A
# loaded machine only delays the start: the measurement begins once every one
# of them is blocked, and a process blocked with no time-out switches no more
# on a busy machine than on an idle one. Also prints the CPU time the
# resident instance's start and first pass took. Part of the test command
# (ctest: e2e.idle_check).
# Usage: tests/bench/idle_check.sh [BIN_DIR]   (default build/bin)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_device.sh"
bin=$(realpath "${1:-build/bin}")
idle_seconds=10
work=$(mktemp -d)
export SKYBRIDGE_DEVICE="$work/device"
unset SKYBRIDGE_FAULTS
resident= scheduled= holder=
cleanup() {
  for pid in $holder $scheduled $resident; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  "$bin/skybridge-device" reset >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

set_up_device "observation_time=$(date -u +'%Y%m%d %H%M')"
# With AutoUpdate the first pass asks for the next start: a waker sleeps for it.
"$bin/skybridge-device" reg import - >/dev/null <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\orvex\skybridge]
"AutoUpdate"=dword:00000001
REG
# The scheduled start's download, once it has the mutex, is refused at once.
"$bin/skybridge-device" net route weather.example 127.0.0.1:9
"$bin/skybridge" </dev/null >/dev/null 2>&1 &
resident=$!
# Until the resident instance sleeps: the first pass is over.
"$bin/skybridge-device" wait sleeping --timeout 60

# The stand-in for a pass in progress: the device's named mutex, held.
mutex_file="$SKYBRIDGE_DEVICE/sync/mutex-DADODODEREROMUTEX"
[ -e "$mutex_file" ] || { echo "no mutex file at $mutex_file" >&2; exit 1; }
bash -c 'exec 9<>"$1" && flock 9 && exec sleep 600' holder "$mutex_file" &
holder=$!
sleep 0.5
"$bin/skybridge" AppRunAtTime </dev/null >/dev/null 2>&1 &
scheduled=$!

# Every process of this device but the holder: the program's instances and the
# waker, which is a fork of whichever program or tool started it.
device_pids() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [ "$pid" = "$holder" ] || [ "$pid" = "$$" ] && continue
    grep -qzxF "SKYBRIDGE_DEVICE=$SKYBRIDGE_DEVICE" "$entry/environ" 2>/dev/null || continue
    grep -qzE '/skybridge(-device)?$' "$entry/cmdline" 2>/dev/null && echo "$pid"
  done
  return 0
}
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status" 2>/dev/null; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
# Blocked in a wait of its own: poll (the resident instance's two-handle wait,
# the waker's timer), or a file lock (the mutex).
blocked() { grep -qE 'poll|lock' "/proc/$1/wchan" 2>/dev/null; }
describe() { echo "pid $1 ($(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null))"; }
# The switch counts of those of pids that are blocked, one a line.
blocked_switches() {
  local pid
  for pid in "$@"; do
    if blocked "$pid"; then switches "$pid"; fi
  done
}

# Up to a minute until three processes (resident, waker, scheduled start) are
# blocked and their switch counts stand still for a second.
ready=false
for _ in $(seq 60); do
  pids=$(device_pids)
  if [ "$(wc -w <<<"$pids")" -ge 3 ]; then
    settled=$(blocked_switches $pids)
    sleep 1
    now=$(blocked_switches $pids)
    if [ "$(wc -w <<<"$now")" -eq "$(wc -w <<<"$pids")" ] && [ "$settled" = "$now" ]; then
      ready=true
      break
    fi
  else
    sleep 1
  fi
done
if ! $ready; then
  echo "the device's processes never all settled in a wait:" >&2
  for pid in $(device_pids); do echo "  $(describe "$pid") in $(cat "/proc/$pid/wchan" 2>/dev/null)" >&2; done
  "$bin/skybridge-device" log >&2
  exit 1
fi

hz=$(getconf CLK_TCK)
echo "CPU time of start-up and first pass: $(( $(cpu_ticks "$resident") * 1000 / hz )) ms (clock-tick resolution)"
declare -A ticks_before switches_before
for pid in $pids; do
  ticks_before[$pid]=$(cpu_ticks "$pid")
  switches_before[$pid]=$(switches "$pid")
done
sleep "$idle_seconds"
busy=0
for pid in $pids; do
  ticks=$(( $(cpu_ticks "$pid") - ticks_before[$pid] ))
  woke=$(( $(switches "$pid") - switches_before[$pid] ))
  role="waker (a fork of the program or the tool)"
  [ "$pid" = "$resident" ] && role="resident instance"
  [ "$pid" = "$scheduled" ] && role="scheduled start waiting for the mutex"
  echo "$role, $(describe "$pid"): $woke wake-ups and $(( ticks * 1000 / hz )) ms of CPU over $idle_seconds idle seconds"
  [ "$ticks" -eq 0 ] && [ "$woke" -eq 0 ] || busy=1
done

kill "$holder"; wait "$holder" 2>/dev/null || true
holder=
wait "$scheduled" || true
scheduled=
"$bin/skybridge" </dev/null >/dev/null 2>&1 || true  # a second start ends the resident one
wait "$resident" || true
resident=
exit "$busy"
