#!/usr/bin/env bash
# Runs the fuzz targets long, on demand: each target for a number of runs
# (default 10 million) or a time, at low priority, a few targets at once.
# Prints each target's executions and exits non-zero on any finding.
#
#   scripts/fuzz-long.sh [--runs N] [--time SECONDS] [--parallel P] [TARGET...]
#
# Targets default to all of tests/fuzz/*_fuzz.cpp. Each grows its own corpus in
# build-fuzz/fuzz-corpus/TARGET (seeded from tests/fuzz/corpus/TARGET); failing
# inputs land in build-fuzz/fuzz-findings, logs in build-fuzz/fuzz-logs.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10000000
seconds=0
parallel=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --time) seconds="$2"; shift 2 ;;
    --parallel) parallel="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" _fuzz.cpp)"); done
fi

build=build-fuzz
if [ ! -d "$build/fuzz" ]; then
  # The short run installs what is missing and configures the build.
  FUZZ_SECONDS=1 scripts/test-fuzz.sh >/dev/null
fi
cmake --build "$build" --target fuzz_targets

scratch="$(mktemp -d "${TMPDIR:-/tmp}/skybridge-fuzz-long.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"

run_target() {
  local name="$1"
  local corpus="$build/fuzz-corpus/$name"
  local log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  local options=(-runs="$runs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1
                 "-artifact_prefix=$build/fuzz-findings/$name-")
  [ "$seconds" -gt 0 ] && options+=(-max_total_time="$seconds")
  [ -f "tests/fuzz/$name.dict" ] && options+=("-dict=tests/fuzz/$name.dict")
  local status=0
  nice -n 19 "$build/fuzz/${name}_fuzz" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  local executed
  executed="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  if [ "$status" -eq 0 ]; then
    printf '%-18s %12s executions, no findings\n' "$name" "${executed:-?}"
  else
    printf '%-18s %12s executions, FINDING (see %s)\n' "$name" "${executed:-?}" "$log"
  fi
  return "$status"
}

# Up to P targets at once; each finished one makes room for the next.
running=0
failed=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=$((failed + 1))
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=$((failed + 1))
  running=$((running - 1))
done

if [ "$failed" -gt 0 ]; then
  echo "$failed target(s) with findings; see the lines above."
  exit 1
fi
