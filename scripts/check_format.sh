#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it (.clang-format at the
# root). With --fix, reformats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'tools/*.h' 'tools/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror --style=file "${files[@]}" 2>"$report"; then
  grep 'error: code should be clang-formatted' "$report" | cut -d: -f1 | sort -u | sed 's/^/unformatted: /'
  echo "check_format: run scripts/check_format.sh --fix" >&2
  exit 1
fi
