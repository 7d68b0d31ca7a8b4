#!/usr/bin/env bash
# Sets up, builds and starts Disc Vault on a demo copier disk. Builds the programs only
# (discvault, discvault-cli, make-copier-disk), not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target discvault discvault-cli make-copier-disk
exec build/release/src/discvault --demo "$@"
