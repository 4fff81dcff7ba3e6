#!/usr/bin/env bash
# The whole test suite from any machine: set-up, build, the private services
# the tests need, then every test of the Release and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

# A private CUPS server for the integration tests and a private X server
# (Xvfb) for the tests of real X11 windows, both stopped on every exit.
cups_dir=$(mktemp -d "${TMPDIR:-/tmp}/qrp-cups.XXXXXX")
chmod 0755 "$cups_dir"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  scripts/cups-test-server.sh stop "$cups_dir" || true
  rm -rf "$cups_dir"
}
trap cleanup EXIT
if cups_env=$(scripts/cups-test-server.sh start "$cups_dir"); then
  eval "$cups_env"
else
  echo "test: the private CUPS server did not start; the CUPS tests are skipped" >&2
fi

# The X server picks a free display number and writes it to fd 3. The tests
# get it as QRP_XVFB_DISPLAY (DISPLAY stays unset: every other test runs
# offscreen). Without it the X11 tests cannot run, and the run fails.
status=0
xvfb_out="$cups_dir/xvfb-display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$xvfb_out" 2>"$cups_dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$xvfb_out" ] && break
  sleep 0.1
done
if [ -s "$xvfb_out" ]; then
  export QRP_XVFB_DISPLAY=":$(head -n1 "$xvfb_out")"
else
  echo "test: the private X server (Xvfb) did not start; the X11 tests fail" >&2
  cat "$cups_dir/xvfb.log" >&2 || true
  status=1
fi

for tree in build/release build/debug; do
  echo "== tests: $tree"
  ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" || status=1
done
echo "== tests: installed library"
scripts/test-install.sh || status=1
# ThreadSanitizer over the concurrency test alone: a tree of its own that
# builds only that test and what it links (about three CPU minutes).
echo "== tests: build/tsan (concurrency)"
if [ ! -f build/tsan/build.ninja ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRP_TSAN=ON \
    -DQRP_BUILD_BENCH=OFF >/dev/null
fi
if cmake --build build/tsan -j "$(nproc)" --target test_concurrency; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 QRP_PRINTERS=pdf \
    build/tsan/tests/unit/concurrency/test_concurrency || status=1
else
  status=1
fi
exit $status
