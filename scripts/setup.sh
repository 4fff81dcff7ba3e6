#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds the Release tree (build/release) and the sanitizer
# tree (build/debug). Safe to run again: with nothing missing it only builds.
#
#   scripts/setup.sh            both trees
#   scripts/setup.sh release    the Release tree only
set -euo pipefail
cd "$(dirname "$0")/.."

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
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that numbers keep their "."
# in every locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the locale de_DE.UTF-8"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

jobs=$(nproc)
configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
}

what=${1:-all}
configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
if [ "$what" != release ]; then
  configure_and_build build/debug -DCMAKE_BUILD_TYPE=Debug -DQRP_SANITIZE=ON -DQRP_BUILD_BENCH=OFF
fi
