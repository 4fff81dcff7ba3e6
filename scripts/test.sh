#!/usr/bin/env bash
# The whole test suite from any machine: set-up, build, the private services
# the tests need, then every test of the Release and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for tree in build/release build/debug; do
  echo "== tests: $tree"
  ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" || status=1
done
exit $status
