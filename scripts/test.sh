#!/usr/bin/env bash
# Installs what is missing, checks that no include reaches a higher layer, builds the test
# configuration (warnings as errors, ASan + UBSan) and runs every test. Keyring tests talk to
# a real Secret Service started for this run in a private D-Bus session; all files the tests
# write go to a temporary home.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
bash scripts/check_layers.sh
cmake --preset dev
cmake --build build -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QUILLEX_KEYRING_PASSWORD="quillex-test-keyring"
dbus-run-session -- sh -c \
  'printf %s "$QUILLEX_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
