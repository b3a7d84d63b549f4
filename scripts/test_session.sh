#!/usr/bin/env bash
# Runs a command the way the tests need: a temporary home (removed afterwards) and a private
# D-Bus session whose Secret Service is a gnome-keyring unlocked for this run.
# Usage: scripts/test_session.sh COMMAND [ARGUMENT...]
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QUILLEX_KEYRING_PASSWORD="quillex-test-keyring"
dbus-run-session -- sh -c \
  'printf %s "$QUILLEX_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$@"
