#!/usr/bin/env bash
# The whole test suite from any machine: set-up, build, the private services
# the tests need, then every test of the Release and the sanitizer build.
# The run fails when a service cannot start or a test is skipped: every test
# must run here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/services.sh

# One locale on every machine: CUPS names the trays in the caller's language
# (English when LANG is unset); the tests expect the names of the C locale.
export LC_ALL=C.UTF-8
unset LANGUAGE
# cupsd and lpadmin (also run by the CUPS tests) live in /usr/sbin, outside
# a user's PATH on Debian.
export PATH="$PATH:/usr/sbin:/sbin"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qrp-test.XXXXXX")
chmod 0755 "$scratch"
cleanup() {
  services_stop
  rm -rf "$scratch"
}
trap cleanup EXIT

# A private CUPS server for the integration tests and a private X server
# (Xvfb) for the tests of real X11 windows.
# Two IPP Everywhere printers, a second ("remote") CUPS server, and the
# private server whose queues reach them: started once for every test.
ipp_dir="$scratch/ipp"
service_start "IPP test printers (ippeveprinter)" "scripts/ipp-test-printers.sh stop '$ipp_dir'" \
  scripts/ipp-test-printers.sh start "$ipp_dir"
remote_dir="$scratch/cups-remote"
service_start "remote CUPS server" "scripts/cups-test-server.sh stop '$remote_dir'" \
  scripts/cups-test-server.sh start-remote "$remote_dir"
cups_dir="$scratch/cups"
service_start "private CUPS server" "scripts/cups-test-server.sh stop '$cups_dir'" \
  scripts/cups-test-server.sh start "$cups_dir"
xvfb_dir="$scratch/xvfb"
service_start "private X server (Xvfb)" "scripts/xvfb-test-server.sh stop '$xvfb_dir'" \
  scripts/xvfb-test-server.sh start "$xvfb_dir"

status=0
for tree in build/release build/debug; do
  echo "== tests: $tree"
  log="$scratch/ctest-$(basename "$tree").log"
  ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log" || status=1
  if grep -q '(Skipped)$' "$log"; then
    echo "test: FAILED: tests were skipped in $tree (every test must run here):" >&2
    grep '(Skipped)$' "$log" >&2
    status=1
  fi
done
echo "== tests: installed library"
scripts/test-install.sh || status=1
# ThreadSanitizer over the concurrency tests alone (requests from several
# host threads, a generation on several lanes, the font managers of its
# threads): a tree of its own that builds only those tests and what they
# link (about three CPU minutes).
echo "== tests: build/tsan (concurrency)"
if [ ! -f build/tsan/build.ninja ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRP_TSAN=ON \
    -DQRP_BUILD_BENCH=OFF >/dev/null
fi
if cmake --build build/tsan -j "$(nproc)" --target test_concurrency test_concurrent_exports \
  test_generation_lanes test_pack_fonts; then
  # Four threads at least, so that the lanes of a generation run side by
  # side on a machine of two cores too.
  for t in unit/concurrency/test_concurrency unit/concurrency/test_concurrent_exports \
    unit/pack_engine/test_generation_lanes \
    unit/pack_fonts/test_pack_fonts; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 QRP_PRINTERS=pdf QRP_THREADS=4 \
      "build/tsan/tests/$t" || status=1
  done
else
  status=1
fi
services_report || status=1
exit $status
