#!/usr/bin/env bash
# The whole test suite from any machine: set-up, build, the private services
# the tests need, then every test of the Release and the sanitizer build,
# and of the Release build for arm64 under qemu-user.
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

# arm64 programs started by path (test programs, the children they start)
# run under qemu-user through binfmt_misc: mounted if it is not, and only
# qemu-aarch64 registered, from qemu-user-binfmt's own entry.
aarch64_binfmt() {
  local dir=/proc/sys/fs/binfmt_misc sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if [ ! -e "$dir/register" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$dir" || return 1
  fi
  if [ ! -e "$dir/qemu-aarch64" ]; then
    grep -m1 '^:qemu-aarch64:' /usr/lib/binfmt.d/qemu-aarch64.conf | $sudo tee "$dir/register" >/dev/null ||
      return 1
  fi
  if ! grep -qx enabled "$dir/qemu-aarch64"; then
    echo 1 | $sudo tee "$dir/qemu-aarch64" >/dev/null || return 1
  fi
}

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
# The closing count over every tree and check: tests of a ctest run, checks
# of the install test, each ThreadSanitizer program, each service.
passed=0 failed=0
count() { passed=$((passed + $1)); failed=$((failed + $2)); }
# The tests of a ctest log ("95% tests passed, 3 tests failed out of 60"),
# skipped ones as failed; a run that ended without its summary is 1 failure.
count_ctest() {
  local summary total fails skipped
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)
  if [ -z "$summary" ]; then count 0 1; return; fi
  fails=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$summary")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  skipped=$(grep -c '(Skipped)$' "$1" || true)
  count $((total - fails - skipped)) $((fails + skipped))
}
for tree in build/release build/debug; do
  echo "== tests: $tree"
  log="$scratch/ctest-$(basename "$tree").log"
  ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log" || status=1
  count_ctest "$log"
  if grep -q '(Skipped)$' "$log"; then
    echo "test: FAILED: tests were skipped in $tree (every test must run here):" >&2
    grep '(Skipped)$' "$log" >&2
    status=1
  fi
done
echo "== tests: installed library"
install_log="$scratch/install.log"
scripts/test-install.sh 2>&1 | tee "$install_log" || status=1
install_count=$(sed -nE 's/^install: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$install_log" | tail -n 1)
if [ -n "$install_count" ]; then
  # shellcheck disable=SC2086
  count $install_count
  [ "${install_count#* }" -eq 0 ] || status=1
else
  count 0 1
  status=1
fi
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
    if TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      QRP_PRINTERS=pdf QRP_THREADS=4 "build/tsan/tests/$t"; then
      count 1 0
    else
      count 0 1
      status=1
    fi
  done
else
  count 0 1
  status=1
fi
# The Release suite once more on arm64 (aarch64): a cross build against a
# sysroot of Debian's arm64 packages (scripts/arm64-sysroot.sh, kept between
# runs), its tests run under qemu-user, with the same CUPS and X servers. The
# sanitizers stay above: LeakSanitizer needs ptrace, which qemu-user lacks.
echo "== tests: build/arm64 (aarch64, under qemu-user)"
# Tests that cannot run on the arm64 tree, each with its reason:
# (a test added to the suite that cannot run there goes here, with its reason)
arm64_excluded=(
  # Debian has no Free Pascal compiler for aarch64 targets on amd64 (fpc and
  # lazbuild build for the host only): the Pascal programs cannot be built
  # for the arm64 library.
  docs.bindings.pascal
  pascal_binding.HostChecks
  samples.LazarusHost.gtk2
  samples.LazarusHost.qt5
  # Its host runs with floating-point traps enabled, which aarch64 leaves to
  # the processor (most have none) and qemu-user does not emulate:
  # feenableexcept fails there, so that host cannot be made.
  CEntry.TheHostsFloatingPointEnvironmentIsKept
  # Its child runs under an address limit, which qemu-user does not apply to
  # the arm64 program (the limit would bound qemu itself): the endless query
  # then runs to the bound of the machine's memory instead of 150 MiB.
  HostileInput.OpenersUnderAnAddressLimitAnswerWithTheirError
)
arm64_sysroot=$PWD/build/arm64-sysroot
if scripts/arm64-sysroot.sh "$arm64_sysroot" && aarch64_binfmt; then
  if [ ! -f build/arm64/build.ninja ]; then
    cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DARM64_SYSROOT="$arm64_sysroot" -DCMAKE_BUILD_TYPE=Release -DQRP_BUILD_BENCH=OFF >/dev/null
  fi
  if cmake --build build/arm64 -j "$(nproc)"; then
    log="$scratch/ctest-arm64.log"
    exclude=$(IFS='|'; echo "^(${arm64_excluded[*]//./\\.})\$")
    # The arm64 programs load their libraries from the sysroot (qemu opens
    # a path there when it exists), and Qt its plugins: qemu does not
    # redirect the call Qt looks for its plugin folder with.
    QEMU_LD_PREFIX=$arm64_sysroot \
      QT_PLUGIN_PATH=$arm64_sysroot/usr/lib/aarch64-linux-gnu/qt6/plugins \
      ctest --test-dir build/arm64 --output-on-failure -j "$(nproc)" -E "$exclude" 2>&1 |
      tee "$log" || status=1
    count_ctest "$log"
    if grep -q '(Skipped)$' "$log"; then
      echo "test: FAILED: tests were skipped in build/arm64 (every test must run here):" >&2
      grep '(Skipped)$' "$log" >&2
      status=1
    fi
  else
    count 0 1
    status=1
  fi
else
  echo "test: FAILED: no arm64 sysroot or no qemu-aarch64 in binfmt_misc" >&2
  count 0 1
  status=1
fi
if ! services_report; then
  count 0 "${#qrp_services_failed[@]}"
  status=1
fi
[ "$failed" -eq 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status
