#!/usr/bin/env bash
# Vault benchmark: opening an existing vault (Argon2id share of it, target at
# least 95%) and saving vaults of 2 and 1,000 records. Builds a small optimised
# program from the vault sources into build/bench/ and runs it.
# Usage: bench/vault.sh [runs]   (median of `runs`, default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/bench
"${CXX:-c++}" -std=c++20 -O2 -DNDEBUG \
  -Ihost/src \
  bench/vault_bench.cpp host/src/platform/vault/*.cpp \
  $(pkg-config --cflags --libs libsodium libargon2) -pthread \
  -o build/bench/vault_bench
exec build/bench/vault_bench "$@"
