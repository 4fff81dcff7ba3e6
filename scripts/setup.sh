#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds the Release tree (build/release) and the sanitizer
# tree (build/debug). Safe to run again: with nothing missing it only builds.
# Each package step prints one line; its full output goes to a log under
# build/ that is shown only when the step fails.
#
#   scripts/setup.sh            both trees, with tests and benchmarks
#   scripts/setup.sh release    the Release tree only
#   scripts/setup.sh print      what printing needs: the library, its windows
#                               plugin and quorprint, in build/release
#   scripts/setup.sh packages   only the packages of the full set-up
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}

# What building the library, its windows plugin and quorprint needs, and the
# fonts the samples print with (a subset of PACKAGES below).
PRINT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libxml2-dev libsqlite3-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libdeflate-dev
  libcairo2-dev libgdk-pixbuf-2.0-dev libpng-dev libisal-dev
  libcups2-dev qt6-base-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libxcb1-dev libgtk-3-dev libxlsxwriter-dev
  fonts-liberation2 fonts-arphic-uming fonts-arphic-ukai fonts-wqy-zenhei fonts-urw-base35
)

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libsqlite3-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libdeflate-dev
  libcairo2-dev libgdk-pixbuf-2.0-dev libpng-dev libisal-dev
  libcups2-dev cups cups-daemon cups-client cups-filters
  # ippeveprinter, the IPP Everywhere printers of the tests, and the private
  # D-Bus it registers on
  cups-ipp-utils dbus-daemon
  qt6-base-dev qt6-qpa-plugins libgl-dev
  # Qt's own Chinese texts (standard buttons) for the windows
  qt6-translations-l10n
  libxcb1-dev libgtk-3-dev
  xvfb
  poppler-utils qpdf python3-reportlab
  time locales
  dpkg-dev file groff-base python3 python3-pytest python3-setuptools python3-wheel python3-pip python3-venv
  fp-compiler fp-units-fcl xvfb
  # Lazarus: lazbuild and the LCL with its gtk2 and qt5 widget sets, for the
  # Lazarus package, its sample host and the host's tests
  lcl-utils lcl-units lcl-gtk2 lcl-qt5 libqt5pas-dev
  fonts-liberation2 fonts-arphic-uming fonts-arphic-ukai fonts-wqy-zenhei
  fonts-urw-base35
  # Excel workbooks (.xlsx): the writer
  libxlsxwriter-dev
  # reads the workbooks back in the tests
  python3-openpyxl
  # converts them in the tests (soffice --headless --convert-to csv)
  libreoffice-calc-nogui
  # the suite on arm64 (scripts/test.sh): the cross compilers, and qemu-user
  # with its binfmt_misc entries to run the arm64 test programs
  crossbuild-essential-arm64 qemu-user qemu-user-binfmt
)

mkdir -p build
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
# One line per step; the step's output in its own log, shown when it fails.
step() {
  local name=$1 log=build/setup-$1.log
  shift
  echo "setup: $name: $1"
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "setup: FAILED: $name ($log):" >&2
    cat "$log" >&2
    exit 1
  fi
}
apt_get() {
  # env passes the variable through sudo, which would reset it: debconf asks
  # nothing and warns of no missing terminal.
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
}

wanted=("${PACKAGES[@]}")
if [ "$what" = print ]; then wanted=("${PRINT_PACKAGES[@]}"); fi
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  step apt-update "updating the package lists" apt_get update
  step apt-install "installing ${#missing[@]} packages: ${missing[*]}" \
    apt_get install -y --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that numbers keep their "."
# in every locale.
if [ "$what" != print ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  step locale "generating the locale de_DE.UTF-8" "${SUDO[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

if [ "$what" = packages ]; then exit 0; fi

jobs=$(nproc)
# Configured each time (quick when nothing changed), so that a tree the
# print set-up made without tests gains them when the tests need them.
configure() {
  local dir=$1
  shift
  step "configure-$(basename "$dir")" "configuring $dir" cmake -S . -B "$dir" -G Ninja "$@"
}

case $what in
  print)
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQRP_BUILD_TESTS=OFF -DQRP_BUILD_BENCH=OFF
    cmake --build build/release -j "$jobs" --target quorprint quorreportprint_qt
    ;;
  *)
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQRP_BUILD_TESTS=ON -DQRP_BUILD_BENCH=ON
    cmake --build build/release -j "$jobs"
    if [ "$what" != release ]; then
      configure build/debug -DCMAKE_BUILD_TYPE=Debug -DQRP_SANITIZE=ON -DQRP_BUILD_BENCH=OFF \
        -DQRP_BUILD_TESTS=ON
      cmake --build build/debug -j "$jobs"
    fi
    ;;
esac
