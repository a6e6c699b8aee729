#!/usr/bin/env bash
# Shows that the resident instance never polls: while it sleeps in its wait it
# makes no wake-ups, so its voluntary context switches do not grow over ten
# idle seconds. Also prints the CPU time its start and first pass took.
# Usage: tests/bench/idle_check.sh [BIN_DIR]   (default build/bin)
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
work=$(mktemp -d)
export SKYBRIDGE_DEVICE="$work/device"
trap 'rm -rf "$work"' EXIT

"$bin/skybridge-device" weather set temp_c=-5 sky_icon=9 >/dev/null
"$bin/skybridge" </dev/null &
pid=$!
sleep 1

switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / hz}' "/proc/$pid/stat"; }

start_cpu=$(cpu_ms)
before=$(switches)
sleep 10
after=$(switches)
idle_cpu=$(cpu_ms)

"$bin/skybridge" </dev/null >/dev/null 2>&1 || true
wait "$pid" || true

echo "CPU time of start-up and first pass: ${start_cpu} ms (clock-tick resolution)"
echo "voluntary context switches over 10 idle seconds: $((after - before))"
echo "CPU time spent while idle: $(awk -v a="$idle_cpu" -v b="$start_cpu" 'BEGIN {print a - b}') ms"
[ "$((after - before))" -eq 0 ]
