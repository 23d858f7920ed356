#!/usr/bin/env bash
# Builds the front end into dist/ and the host (with its test executables
# unless VEXLORIN_BUILD_TESTS=OFF) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXLORIN_BUILD_TESTS="${VEXLORIN_BUILD_TESTS:-ON}" >/dev/null
cmake --build build --parallel "$(nproc)"
