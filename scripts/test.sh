#!/usr/bin/env bash
# Sets up, builds and runs the tests. Usage: scripts/test.sh [preset]  (asan by default)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-asan}"
scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
