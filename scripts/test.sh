#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, one stage
# under one heading at a time: the host build's unit and end-to-end tests, the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# fuzz targets, the Win32 build under Wine, the Windows CE ARM build, its
# scenarios under the CE loader and its installer, the unit
# tests on 32-bit ARM and every build type; first of all, the source layout.
# Passing tests and build steps stay quiet; a failure shows its output in full
# and ends the run. The stages' times and the total close the output.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(($(nproc) * 2))

started_at=$SECONDS
stage_title=""
stage_started_at=0
finished_stages=()

begin_stage() {
  stage_title="$1"
  stage_started_at=$SECONDS
  printf '\n=== %s\n' "$stage_title"
}

end_stage() {
  local seconds=$((SECONDS - stage_started_at))
  printf '=== %s: passed in %d s\n' "$stage_title" "$seconds"
  finished_stages+=("$(printf '%-56s %5d s' "$stage_title" "$seconds")")
  stage_title=""
}

report() {
  local status=$?
  if [ -n "$stage_title" ]; then
    printf '=== %s: FAILED after %d s\n' "$stage_title" $((SECONDS - stage_started_at))
  fi
  printf '\n'
  for line in "${finished_stages[@]}"; do
    printf '%s  passed\n' "$line"
  done
  if [ -n "$stage_title" ]; then
    printf '%-56s %5d s  FAILED\n' "$stage_title" $((SECONDS - stage_started_at))
  fi
  printf '%-56s %5d s\n' "Total" $((SECONDS - started_at))
  if [ "$status" -eq 0 ]; then
    echo "All tests passed."
  else
    echo "A stage failed: its output is above." >&2
  fi
}
trap report EXIT

# The output without what only shows progress: ninja's step lines, CMake's
# status lines, CTest's start lines and the lines of tests that passed, and
# CTest's dot padding. Everything else, a failure's output above all, stays.
progress_filtered() {
  "$@" 2>&1 | sed -u -E \
    -e '/^\[[0-9]+\/[0-9]+\] /d' -e '/^ninja: no work to do\.$/d' -e '/^-- /d' \
    -e '/^ +Start +[0-9]+: /d' -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d' \
    -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /s/ \.{3,}/ /'
}

run_ctest() {
  progress_filtered ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"
}

begin_stage "Source check: layout, bounded writes, a portable core"
progress_filtered scripts/check-source.sh
end_stage

begin_stage "Host build: unit and end-to-end tests"
progress_filtered scripts/build.sh
run_ctest build
end_stage

begin_stage "Sanitizer tests: the unit tests under ASan and UBSan"
progress_filtered cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKYBRIDGE_SANITIZE=ON -DSKYBRIDGE_WERROR=ON
progress_filtered cmake --build build-asan --target skybridge_unit_tests
run_ctest build-asan -E '^e2e\.'
end_stage

begin_stage "Fuzz targets: seed corpora replayed, then short fuzzing"
progress_filtered scripts/test-fuzz.sh
end_stage

begin_stage "Win32 build and its scenarios under Wine"
progress_filtered scripts/test-wine.sh
end_stage

begin_stage "Windows CE ARM build and its checks"
progress_filtered scripts/test-ce.sh
end_stage

begin_stage "CE build under the CE loader: its scenarios on an emulated ARM CPU"
progress_filtered scripts/test-ce-loader.sh
end_stage

begin_stage "Windows CE installer (CAB) and its checks"
progress_filtered scripts/test-cab.sh
end_stage

begin_stage "Unit tests on 32-bit ARM under qemu"
progress_filtered scripts/test-arm.sh
end_stage

begin_stage "Every build type compiles"
# RelWithDebInfo with GCC is the host build of the first stage.
progress_filtered scripts/test-build-types.sh gcc-Debug gcc-Release gcc-MinSizeRel clang-Release
end_stage
