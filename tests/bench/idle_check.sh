#!/usr/bin/env bash
# Shows that the resident instance never polls: once it sleeps in its wait it
# makes no wake-ups, so over ten idle seconds its voluntary context switches
# stay at 0 and it spends no CPU time. A loaded machine only delays the start:
# the measurement begins once the instance has logged that it sleeps and is
# blocked in its wait, and a process blocked with no time-out switches no
# more on a busy machine than on an idle one. Also prints the CPU time its
# start and first pass took. Part of the test command (ctest: e2e.idle_check).
# Usage: tests/bench/idle_check.sh [BIN_DIR]   (default build/bin)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_device.sh"
bin=$(realpath "${1:-build/bin}")
idle_seconds=10
work=$(mktemp -d)
export SKYBRIDGE_DEVICE="$work/device"
unset SKYBRIDGE_FAULTS
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

set_up_device
"$bin/skybridge" </dev/null >/dev/null 2>&1 &
pid=$!

switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# Blocked in poll(): where the backend's two-handle wait sleeps.
in_wait() { grep -q poll "/proc/$pid/wchan" 2>/dev/null; }

# Up to a minute for the first pass to end in the wait: the sleeping line is
# logged, the process sits in poll(), and its switch count has stood still
# for a second.
ready=false
for _ in $(seq 60); do
  if "$bin/skybridge-device" log | grep -qF "Спим..." && in_wait; then
    settled=$(switches)
    sleep 1
    if in_wait && [ "$(switches)" = "$settled" ]; then
      ready=true
      break
    fi
  else
    sleep 1
  fi
done
if ! $ready; then
  echo "the resident instance never settled in its wait; its log:" >&2
  "$bin/skybridge-device" log >&2
  exit 1
fi

start_ticks=$(cpu_ticks)
before=$(switches)
sleep "$idle_seconds"
after=$(switches)
idle_ticks=$(( $(cpu_ticks) - start_ticks ))

"$bin/skybridge" </dev/null >/dev/null 2>&1 || true  # a second start ends the resident one
wait "$pid" || true
pid=

hz=$(getconf CLK_TCK)
echo "CPU time of start-up and first pass: $(( start_ticks * 1000 / hz )) ms (clock-tick resolution)"
echo "voluntary context switches over $idle_seconds idle seconds: $((after - before))"
echo "CPU time spent while idle: $(( idle_ticks * 1000 / hz )) ms"
[ "$((after - before))" -eq 0 ] && [ "$idle_ticks" -eq 0 ]
