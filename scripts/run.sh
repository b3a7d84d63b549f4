#!/usr/bin/env bash
# Builds the application (Release, with the shipped candle histories) and starts it with the
# given arguments, for example: bash scripts/run.sh
# Without a display, run it under a virtual one: xvfb-run bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build build-release --target quillex quillex_bundled_candles
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "run.sh: start it from a desktop session, or under a virtual display: xvfb-run bash scripts/run.sh" >&2
  exit 1
fi
exec build-release/src/quillex "$@"
