#!/usr/bin/env bash
# Installs what is missing and runs every check and test suite: type check,
# lint (ESLint) and formatting (Prettier) of the TypeScript, formatting of the
# C++ (clang-format), C++ unit tests (CTest), front-end unit tests (Vitest),
# browser tests (Debian's chromium through playwright-core) and host tests in
# a real window under Xvfb. In CI (CI set, or VEXLORIN_SANITIZERS=ON) also the
# sanitizer runs of scripts/sanitize.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
scripts/build.sh || exit 1

failed=()
passed=0
# Each step's output is also kept in a log, so that the end of the run can
# repeat what failed: CI records keep only the tail of a long run.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
step() {
  local name=$1
  shift
  echo "=== $name"
  local log="$logs/${#failed[@]}-$passed.log"
  "$@" 2>&1 | tee "$log"
  if ((PIPESTATUS[0] == 0)); then
    echo "=== $name: passed"
    passed=$((passed + 1))
  else
    echo "=== $name: FAILED"
    failed+=("$name")
    cp "$log" "$logs/failed-${#failed[@]}.log"
  fi
}

step "typecheck" npm run --silent typecheck
step "lint" npm run --silent lint
step "format" npm run --silent format:check
step "C++ formatting" scripts/check-format.sh
step "C++ unit tests" ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
step "front-end unit tests" npx vitest run
step "browser tests" npx vitest run --config vitest.browser.config.ts
step "host tests (Xvfb)" npx vitest run --config vitest.host.config.ts
if [[ "${VEXLORIN_SANITIZERS:-$([[ -n "${CI:-}" ]] && echo ON || echo OFF)}" == ON ]]; then
  step "C++ and host tests under ASan+UBSan" scripts/sanitize.sh asan
  step "threaded C++ tests under TSan" scripts/sanitize.sh tsan
fi

if ((${#failed[@]})); then
  for i in "${!failed[@]}"; do
    echo "=== what failed in: ${failed[$i]}"
    # Failure lines of CTest, Vitest and the sanitizers, then the step's end.
    grep -E -a -m 60 '(FAIL|Failed|\*\*\*Failed|Timeout|AssertionError|Error: |ERROR: AddressSanitizer|runtime error:|ThreadSanitizer|×)' \
      "$logs/failed-$((i + 1)).log" || true
    echo "--- last lines"
    tail -n 25 "$logs/failed-$((i + 1)).log"
  done
fi
echo "suites: $passed passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
