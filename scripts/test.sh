#!/usr/bin/env bash
# Installs what is missing, checks that no include reaches a higher layer and that every C++
# file is formatted, builds the test configuration (warnings as errors, ASan + UBSan), runs
# every fuzz program for a few seconds, then every test. Keyring tests talk to a real Secret
# Service started for this run in a private D-Bus session; all files the tests write go to a
# temporary home.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
bash scripts/check_layers.sh
bash scripts/check_format.sh
cmake --preset dev
cmake --build build -j "$(nproc)"
# A few seconds of each fuzz program, then the tests (their summary closes the output).
./scripts/fuzz.sh 3
./scripts/test_session.sh ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
