#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration (build-tsan) and runs every test under it, in the
# same private D-Bus session and keyring as scripts/test.sh. The first race stops its test
# program and fails it; scripts/tsan.supp silences only libraries TSan cannot see into.
# JOBS caps both the build and the test runs on a shared machine (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset tsan
jobs="${JOBS:-$(nproc)}"
cmake --build build-tsan -j "$jobs"
# QProcess starts children with a vfork-style clone that shares the parent's memory, so TSan's
# child-side fork bookkeeping marks the test process itself as "after a multi-threaded fork"
# and would kill it at its next thread start; the child only execs, so nothing is lost.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
./scripts/test_session.sh ctest --test-dir build-tsan --output-on-failure -j "$jobs" "$@"
