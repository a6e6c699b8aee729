#!/usr/bin/env bash
# What an idle resident instance costs: on a fresh device each time, starts
# `skybridge` resident, waits until it sleeps in its wait (`skybridge-device
# wait sleeping`, and the process asleep), then reads the CPU time its start and first
# pass took and its resident memory, and stops it with a second start, leaving
# nothing running or pending on the device; then the same once more on that
# device, whose settings the first start wrote. Prints each start and the medians.
# Usage: tests/bench/resident_cost.sh [BIN_DIR] [RUNS]   (default build/bin, 5)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_device.sh"
bin=$(realpath "${1:-build/bin}")
runs=${2:-5}
work=$(mktemp -d)

# Pids of the processes that run on one device folder, or on any of this
# script's when none is given: by the device folder in their environment.
device_pids() {
  local entry folder
  for entry in /proc/[0-9]*; do
    [ "${entry#/proc/}" = "$$" ] && continue
    folder=$( { tr '\0' '\n' <"$entry/environ"; } 2>/dev/null | sed -n 's/^SKYBRIDGE_DEVICE=//p')
    case "$folder" in
      "${1:-$work/}"*) [ -z "${1:-}" ] || [ "$folder" = "$1" ] && echo "${entry#/proc/}" ;;
    esac
  done
  return 0
}

# Whatever the way out, nothing that this script started stays running.
cleanup() {
  local stray
  for stray in $(device_pids); do kill "$stray" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# On-CPU time in microseconds: the scheduler's nanosecond count where the
# kernel keeps it, else utime + stime in clock ticks.
cpu_us() {
  if [ -r "/proc/$1/schedstat" ]; then
    awk '{printf "%d", $1 / 1000}' "/proc/$1/schedstat"
  else
    awk -v hz="$(getconf CLK_TCK)" '{printf "%d", ($14 + $15) * 1000000 / hz}' "/proc/$1/stat"
  fi
}
status_kb() { awk -v field="$2:" '$1 == field {print $2}' "/proc/$1/status"; }
# Resident kilobytes of the shared libraries' mappings, how many libraries are
# mapped, and the resident kilobytes of the program file's own mappings (what
# it links statically lies there).
library_kb() {
  awk -v program="$(readlink "/proc/$1/exe")" '
       /^[0-9a-f]+-[0-9a-f]+ / {lib = ($6 ~ /\.so(\.[0-9]+)*$/) ? $6 : ""; own = $6 == program; if (lib != "") seen[lib] = 1}
       /^Rss:/ && lib != "" {kb += $2}
       /^Rss:/ && own {mine += $2}
       END {n = 0; for (l in seen) n++; printf "%d %d %d\n", kb, n, mine}' "/proc/$1/smaps"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Starts the resident instance, measures it once asleep, stops it with a
# second start and checks that nothing runs or is pending on the device.
# Appends "cpu_us rss_kb lib_kb program_kb" to the file $1 and prints one row.
measure_start() {
  local pid
  "$bin/skybridge" </dev/null >/dev/null 2>&1 &
  pid=$!
  # Asleep: the log ends with its sleeping line, and the process sleeps in its wait.
  "$bin/skybridge-device" wait sleeping --timeout 60 || { echo "error: the resident instance did not sleep" >&2; exit 1; }
  until [ "$(awk '{print $3}' "/proc/$pid/stat")" = S ]; do
    kill -0 "$pid" 2>/dev/null || { echo "error: the resident instance ended early" >&2; exit 1; }
    sleep 0.01
  done
  local cpu rss anon file libs nlibs program
  cpu=$(cpu_us "$pid")
  rss=$(status_kb "$pid" VmRSS)
  anon=$(status_kb "$pid" RssAnon)
  file=$(status_kb "$pid" RssFile)
  read -r libs nlibs program < <(library_kb "$pid")
  printf '%-4s %-6s %9.1f %9s %8s %8s %9s (%s) %10s\n' "$run" "$2" "$(awk -v us="$cpu" 'BEGIN {print us / 1000}')" \
    "$rss" "$anon" "$file" "$libs" "$nlibs" "$program"
  echo "$cpu $rss $libs $program" >>"$1"

  "$bin/skybridge" </dev/null >/dev/null 2>&1 || true
  wait "$pid" || true
  local left pending
  left=$(device_pids "$SKYBRIDGE_DEVICE")
  pending=$("$bin/skybridge-device" runat)
  if [ -n "$left" ] || [ -n "$pending" ]; then
    echo "error: left on the device: processes [$left] pending [$pending]" >&2
    exit 1
  fi
}

summary() {
  local cpu rss libs program
  cpu=$(awk '{print $1}' "$2" | median)
  rss=$(awk '{print $2}' "$2" | median)
  libs=$(awk '{print $3}' "$2" | median)
  program=$(awk '{print $4}' "$2" | median)
  awk -v what="$1" -v cpu="$cpu" -v rss="$rss" -v libs="$libs" -v program="$program" 'BEGIN {
    printf "%s: median start-up CPU %.1f ms; median VmRSS once asleep %.2f MB, of it shared-library pages %.2f MB" \
      " and the program file'"'"'s %.2f MB\n", what, cpu / 1000, rss / 1024, libs / 1024, program / 1024 }'
}

printf '%-4s %-6s %9s %9s %8s %8s %14s %10s\n' run start "cpu ms" "VmRSS kB" "anon kB" "file kB" "libs kB (n)" \
  "program kB"
for run in $(seq 1 "$runs"); do
  export SKYBRIDGE_DEVICE="$work/device$run"
  set_up_device "observation_time=$(date -u +'%Y%m%d %H%M')"
  # The first start writes the settings' defaults; a later one finds them.
  measure_start "$work/first" first
  measure_start "$work/later" later
done
summary "first start on a fresh device" "$work/first"
summary "later start" "$work/later"
