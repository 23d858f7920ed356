#!/usr/bin/env bash
# Checks that the C++ sources (host/, manifest/, bench/) are formatted as
# .clang-format says; with --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$format" ]]; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- 'host/*.cpp' 'host/*.hpp' 'manifest/*.cpp' 'manifest/*.hpp' 'bench/*.cpp')
if ((${#files[@]} == 0)); then
  echo "no C++ files found" >&2
  exit 1
fi
if [[ "${1:-}" == "--fix" ]]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! "$format" --dry-run --Werror --style=file "${files[@]}" 2>"$report"; then
  # One line per file that needs formatting, then how to fix it.
  grep -o '^[^:]*\.[ch]pp' "$report" | sort -u | sed 's/^/not formatted: /'
  echo "run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "C++ formatting: ${#files[@]} files checked"
