#!/usr/bin/env bash
# Installs what is missing, builds the front end and the host, and starts Vexlorin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/vexlorin
