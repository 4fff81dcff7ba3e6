#!/usr/bin/env bash
# Makes the arm64 (aarch64) sysroot the cross build links against and the
# arm64 test programs run in under qemu-user: Debian's arm64 packages of the
# libraries the project needs, unpacked, never installed.
#
#   scripts/arm64-sysroot.sh [DIR]     DIR defaults to build/arm64-sysroot
#
# Installing the ":arm64" -dev packages (multiarch) is no option: libisal-dev
# has no Multi-Arch field, so its arm64 package would remove the amd64 one,
# and the other -dev packages would upgrade dozens of amd64 libraries. Instead
# apt resolves the arm64 closure in a simulated install (with arm64 added to
# dpkg's architectures for that moment only), fetches those packages and
# unpacks each into DIR. The sysroot is kept and remade only when its package
# list (or this script) changes.
set -euo pipefail
self=$(realpath "$0")
sysroot=$(realpath -m "${1:-$(dirname "$self")/../build/arm64-sysroot}")
cd "$(dirname "$self")/.."

# It is removed and made anew: never the root or a home.
case $sysroot in / | /home | /root | "$HOME") echo "arm64-sysroot: refusing $sysroot" >&2; exit 2 ;; esac

# The libraries the project builds against, the Qt platform plugins its
# tests load, and gdk-pixbuf's loader tool (its loaders.cache is made here).
PACKAGES=(
  libc6-dev libstdc++-12-dev
  libgtest-dev libgmock-dev
  libxml2-dev libsqlite3-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libdeflate-dev
  libcairo2-dev libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin libpng-dev libisal-dev
  libcups2-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libxcb1-dev libx11-dev libgtk-3-dev
  libxlsxwriter-dev
  # Python's standard library, for the tests of the Python binding (ctypes
  # loads the arm64 library into an arm64 Python)
  libpython3.11-stdlib
)
# The interpreter itself, unpacked without resolving: apt cannot simulate its
# install, which would replace the host's Python (Multi-Arch: allowed); its
# libraries come with the standard library's.
UNRESOLVED=(python3.11-minimal:arm64)
# Architecture-independent headers and data the -dev packages depend on: apt
# leaves them out of the closure when the host has them installed already.
ARCH_ALL=(x11proto-dev xtrans-dev wayland-protocols xorg-sgml-doctools libx11-data)

stamp="$sysroot/.packages"
wanted=$(printf '%s\n' "${PACKAGES[@]}" "${ARCH_ALL[@]}" "${UNRESOLVED[@]}" "script $(sha256sum "$self" | cut -d' ' -f1)")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_lock=(-o DPkg::Lock::Timeout=900)

echo "arm64-sysroot: resolving the arm64 packages"
added=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  added=1
fi
remove_arch() {
  if [ "$added" = 1 ]; then
    $SUDO dpkg --remove-architecture arm64 || true
    # Forget the arm64 package lists again, so that apt on this machine
    # looks as it did before.
    $SUDO apt-get "${apt_lock[@]}" update -qq || true
    added=0
  fi
}
trap remove_arch EXIT
$SUDO apt-get "${apt_lock[@]}" update -qq

arm64_names=$(printf '%s:arm64 ' "${PACKAGES[@]}")
# shellcheck disable=SC2086 # one word a package
simulated=$(apt-get -s -qq install --no-install-recommends $arm64_names)
# "Inst NAME:arm64 (VERSION ...)" for the arm64 packages, "Inst NAME (VERSION
# ... [all])" for the architecture-independent ones; lines for amd64 upgrades
# (which the real install would make) are left out.
mapfile -t fetch < <(
  {
    printf '%s\n' "$simulated" | awk '
      $1 == "Inst" && $2 ~ /:arm64$/ { v = $3; if (v ~ /^\[/) v = $4; gsub(/[()]/, "", v); print $2 "=" v }
      $1 == "Inst" && $2 !~ /:/ && /\[all\]\)?$/ { v = $3; if (v ~ /^\[/) v = $4; gsub(/[()]/, "", v); print $2 "=" v }'
    printf '%s\n' "${ARCH_ALL[@]}" "${UNRESOLVED[@]}"
  } | sort -u
)
if [ ${#fetch[@]} -lt 50 ]; then
  echo "arm64-sysroot: the simulated install resolved only ${#fetch[@]} packages:" >&2
  printf '%s\n' "$simulated" | tail -20 >&2
  exit 1
fi

debs=$(mktemp -d "${TMPDIR:-/tmp}/qrp-arm64-debs.XXXXXX")
trap 'rm -rf "$debs"; remove_arch' EXIT
# apt fetches as its own user where it can.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$debs"; fi
echo "arm64-sysroot: fetching ${#fetch[@]} packages"
(cd "$debs" && apt-get download -qq "${fetch[@]}")
remove_arch

echo "arm64-sysroot: unpacking into $sysroot"
rm -rf "$sysroot"
mkdir -p "$sysroot"
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
done

# Absolute symlinks (libz.so -> /lib/aarch64-linux-gnu/libz.so.1, ...) would
# point into the host: make them relative to the sysroot.
find "$sysroot" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done

# gtk's .pc files require shared-mime-info, whose .pc the host has (the arm64
# package would bring nothing else the build needs).
if [ -f /usr/share/pkgconfig/shared-mime-info.pc ]; then
  mkdir -p "$sysroot/usr/share/pkgconfig"
  cp /usr/share/pkgconfig/shared-mime-info.pc "$sysroot/usr/share/pkgconfig/"
fi

# gdk-pixbuf finds its loaders through loaders.cache, which a dpkg trigger
# writes on a real install: write it with the arm64 tool under qemu. The
# paths it holds are the target's (/usr/lib/aarch64-linux-gnu/...), which
# qemu finds in the sysroot.
loaders=$sysroot/usr/lib/aarch64-linux-gnu/gdk-pixbuf-2.0/2.10.0
query=$sysroot/usr/lib/aarch64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders
QEMU_LD_PREFIX=$sysroot qemu-aarch64 -L "$sysroot" "$query" "$loaders"/loaders/*.so \
  | sed "s|$sysroot||g" >"$loaders/loaders.cache"
if ! grep -q '^"/usr/lib/aarch64-linux-gnu/.*libpixbufloader-' "$loaders/loaders.cache"; then
  echo "arm64-sysroot: gdk-pixbuf-query-loaders listed no loader" >&2
  exit 1
fi

# The arm64 Python finds the host's pure-Python packages (pytest, ...), as
# Debian's Python finds them in /usr/lib/python3/dist-packages: qemu shows the
# host's folder there, as the sysroot has none of that name.
mkdir -p "$sysroot/usr/lib/python3.11/dist-packages"
echo /usr/lib/python3/dist-packages >"$sysroot/usr/lib/python3.11/dist-packages/host-packages.pth"
if [ -e "$sysroot/usr/lib/python3/dist-packages" ]; then
  echo "arm64-sysroot: the sysroot has its own /usr/lib/python3/dist-packages" >&2
  exit 1
fi

printf '%s\n' "$wanted" >"$stamp"
echo "arm64-sysroot: $(du -sh "$sysroot" | cut -f1) in $sysroot"
