#!/usr/bin/env bash
# Checks that every C and C++ file of the tree follows .clang-format: a dry run
# that lists the files that differ and fails when any does. With --fix it
# formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh clang-format

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "error: git lists no C or C++ files here; the layout cannot be checked" >&2
  exit 1
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
differ=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "error: ${#differ[@]} file(s) differ from .clang-format (scripts/check-format.sh --fix formats them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  clang-format --dry-run "${differ[0]}" 2>&1 | head -n 20 >&2
  exit 1
fi
echo "Layout: ${#files[@]} C and C++ files follow .clang-format."
