#!/usr/bin/env bash
# Builds the front end into dist/ and the host (with its test executables
# unless VEXLORIN_BUILD_TESTS=OFF) into build/. Warnings are errors in CI
# (CI set) or with VEXLORIN_WERROR=ON. VEXLORIN_JOBS limits parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
werror=${VEXLORIN_WERROR:-$([[ -n "${CI:-}" ]] && echo ON || echo OFF)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXLORIN_BUILD_TESTS="${VEXLORIN_BUILD_TESTS:-ON}" -DVEXLORIN_WERROR="$werror" >/dev/null
cmake --build build --parallel "${VEXLORIN_JOBS:-$(nproc)}"
