#!/usr/bin/env bash
# Builds everything (app, tests, benchmarks) with clang, warnings as errors, in build-clang.
# CI builds with GCC only; run this after a change so the tree stays warning-free under both.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y clang
fi
cmake --preset clang
cmake --build build-clang -j "${JOBS:-$(nproc)}" "$@"
