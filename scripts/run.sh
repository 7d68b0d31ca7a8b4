#!/usr/bin/env bash
# Sets up, builds and starts Disc Vault on a demo copier disk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/src/discvault --demo "$@"
