#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build build-release -j "$(nproc)"
exec ./build-release/quillex "$@"
