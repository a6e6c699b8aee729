#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz), replays every seed corpus, then
# runs each target for a short while. Exits non-zero on any crash, hang,
# leak or sanitizer report. FUZZ_SECONDS sets the time per target (10).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-10}"
build=build-fuzz
corpora=tests/fuzz/corpus

scripts/install-deps.sh
scripts/install-packages.sh clang libclang-rt-14-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYBRIDGE_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSKYBRIDGE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

# The targets' temporary devices live here and go away afterwards.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/skybridge-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

targets=()
for source in tests/fuzz/*_fuzz.cpp; do
  name="$(basename "$source" _fuzz.cpp)"
  targets+=("$name")
done

# Inputs that fail are kept here, named by target.
findings="$build/fuzz-findings"
mkdir -p "$findings"

failed=()
for name in "${targets[@]}"; do
  binary="$build/fuzz/${name}_fuzz"
  seeds="$corpora/$name"
  log="$scratch/$name.log"
  options=(-timeout=10 -rss_limit_mb=2048 -max_len=8192 "-artifact_prefix=$findings/$name-")
  [ -f "tests/fuzz/$name.dict" ] && options+=("-dict=tests/fuzz/$name.dict")
  printf '%-18s replay ' "$name"
  files=()
  if [ -d "$seeds" ]; then
    while IFS= read -r -d '' file; do files+=("$file"); done < <(find "$seeds" -type f -print0 | sort -z)
  fi
  if [ ${#files[@]} -eq 0 ]; then
    echo "no seed corpus in $seeds"
    failed+=("$name")
    continue
  fi
  if ! "$binary" "${options[@]}" "${files[@]}" >"$log" 2>&1; then
    echo "FAILED (${#files[@]} seeds)"
    tail -n 40 "$log"
    failed+=("$name")
    continue
  fi
  printf '%d seeds ok, fuzz %ss ' "${#files[@]}" "$seconds"
  # Fuzz into a scratch copy so the repository's corpus stays as it is.
  work="$scratch/corpus-$name"
  mkdir -p "$work"
  cp "${files[@]}" "$work/"
  if ! "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$log" 2>&1; then
    echo "FAILED"
    tail -n 60 "$log"
    ls "$findings/$name"-* 2>/dev/null || true
    failed+=("$name")
    continue
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "ok (${runs:-?} runs)"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "Fuzz targets: all corpora replayed and fuzzed without findings."
