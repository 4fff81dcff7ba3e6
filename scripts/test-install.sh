#!/usr/bin/env bash
# The library as hosts get it: installed into a staging prefix, and as the
# Debian packages unpacked into a temporary root. Against each, C hosts are
# built out of tree (pkg-config, the CMake package) and print the list sample
# on the built-in PDF printer; against the staging prefix the Python package
# (installed with pip) runs its tests and the Free Pascal test program prints.
#
#   scripts/test-install.sh     after scripts/setup.sh (uses build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
python=/usr/bin/python3   # Debian's, with python3-pytest and python3-setuptools

work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage
passed=0 failed=0
step() { echo "-- install: $*"; }
ok() { echo "   ok: $*"; passed=$((passed + 1)); }
bad() { echo "   FAILED: $*" >&2; failed=$((failed + 1)); }

export QRP_PRINTERS=pdf
unset QRP_FONTS_CONF

# A PDF printed with the installed font configuration carries the faces it
# maps to (AR PL UMing for 宋体, Liberation Sans for Arial); without it the
# faces differ.
check_pdf_dir() {
  local dir=$1 what=$2 pdf
  pdf=$(find "$dir" -name '*.pdf' -print -quit)
  if [ -z "$pdf" ]; then bad "$what: no PDF in $dir"; return; fi
  local text
  text=$(pdftotext "$pdf" -)
  if ! grep -q '合计' <<<"$text"; then bad "$what: the PDF lacks the report's texts"; return; fi
  local fonts
  fonts=$(pdffonts "$pdf")
  if grep -q UMingCN <<<"$fonts" && grep -q LiberationSans <<<"$fonts"; then
    ok "$what"
  else
    bad "$what: fonts not mapped by the installed fonts.conf:"$'\n'"$fonts"
  fi
}

# run_consumer NAME BINARY LIBDIR SAMPLES: runs a built host against LIBDIR.
run_consumer() {
  local name=$1 bin=$2 libdir=$3 samples=$4
  local out=$work/pdf-$name
  mkdir -p "$out"
  local deps
  deps=$(LD_LIBRARY_PATH=$libdir ldd "$bin")
  if ! grep -q "$libdir/libquorreportprint.so.1" <<<"$deps"; then
    bad "$name: does not load the library of $libdir"; return
  fi
  if LD_LIBRARY_PATH=$libdir QRP_PDF_DIR=$out "$bin" "$samples" >"$work/$name.log" 2>&1; then
    check_pdf_dir "$out" "$name"
  else
    bad "$name: $(cat "$work/$name.log")"
  fi
}

# build_cmake_consumer NAME PREFIX: the consumer with find_package.
build_cmake_consumer() {
  local name=$1 prefix=$2
  cmake -S tests/install/consumer -B "$work/$name" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/$name.configure.log" 2>&1 &&
    cmake --build "$work/$name" >"$work/$name.build.log" 2>&1
}

check_ldd() {
  local lib=$1 what=$2 missing
  missing=$(ldd "$lib" | grep 'not found' || true)
  if [ -z "$missing" ]; then ok "$what: ldd resolves every library"; else bad "$what: $missing"; fi
}

# The library itself links neither Qt nor libcups: its windows plugin (beside
# it, resolving the library through its own folder) brings Qt when a window
# opens, and libcups is opened when CUPS is first asked.
check_plugin_split() {
  local libdir=$1 what=$2 linked
  linked=$(readelf -d "$libdir/libquorreportprint.so.1" | grep NEEDED || true)
  if grep -qE 'libQt6|libcups|libxcb' <<<"$linked"; then
    bad "$what: the library links what only windows or CUPS need:"$'\n'"$linked"
  else
    ok "$what: the library links neither Qt nor libcups"
  fi
  local plugin=$libdir/quorreportprint-qt.so.1
  if [ ! -f "$plugin" ]; then bad "$what: no windows plugin beside the library"; return; fi
  check_ldd "$plugin" "$what windows plugin"
  if ldd "$plugin" | grep -q "$libdir/libquorreportprint.so.1" &&
     readelf -d "$plugin" | grep NEEDED | grep -q libQt6Widgets; then
    ok "$what: the windows plugin links Qt and the library beside it"
  else
    bad "$what: the windows plugin does not link Qt and the library of $libdir"
  fi
}

step "cmake --install into a staging prefix"
cmake --install build/release --prefix "$stage" >"$work/install.log"
for f in lib/libquorreportprint.so.1 lib/libquorreportprint.so include/quorreportprint.h \
         lib/quorreportprint-qt.so.1 lib/pkgconfig/quorreportprint.pc lib/cmake/QuorReportPrint/QuorReportPrintConfig.cmake \
         share/quorreportprint/fonts/fonts.conf share/quorreportprint/samples/list/report.xml \
         bin/quorprint share/man/man1/quorprint.1 share/doc/quorreportprint/c-interface.md \
         share/doc/quorreportprint/configuration.md share/doc/quorreportprint/images/preview-window.png \
         share/doc/quorreportprint/images/config-list.png share/doc/quorreportprint/examples/list/report.xml \
         share/bash-completion/completions/quorprint; do
  [ -e "$stage/$f" ] || bad "not installed: $f"
done
soname=$(readelf -d "$stage/lib/libquorreportprint.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libquorreportprint.so.1 ] && ok "soname $soname" || bad "soname '$soname'"
symbols=$(objdump -T "$stage/lib/libquorreportprint.so.1")
if grep -q 'QUORREPORTPRINT_1 *PrintReport$' <<<"$symbols"; then
  ok "exports carry the symbol version"
else
  bad "PrintReport without the symbol version QUORREPORTPRINT_1"
fi
# The C++ layers, for the plugin and quorprint only, under the private version.
if grep -q 'QUORREPORTPRINT_PRIVATE' <<<"$symbols" &&
   ! grep -E ' _ZN3qrp' <<<"$symbols" | grep -qv 'QUORREPORTPRINT_PRIVATE'; then
  ok "the C++ layers carry the private symbol version"
else
  bad "C++ symbols exported outside QUORREPORTPRINT_PRIVATE"
fi
check_ldd "$stage/lib/libquorreportprint.so.1" "staged library"
check_ldd "$stage/bin/quorprint" "staged quorprint"
check_plugin_split "$stage/lib" "staged"
if [ "$(readlink -f "$(ldd "$stage/bin/quorprint" | sed -n "s/.*libquorreportprint.so.1 => \([^ ]*\) .*/\1/p")")" = "$(readlink -f "$stage/lib/libquorreportprint.so.1")" ]; then
  ok "staged quorprint loads the staged library"
else
  bad "staged quorprint does not load $stage/lib/libquorreportprint.so.1"
fi
man_text=$(nroff -man "$stage/share/man/man1/quorprint.1" 2>/dev/null)
grep -qE 'quorprint +- +print' <<<"$man_text" && ok "man page renders" || bad "man page does not render"

step "C host built with pkg-config against the staging prefix"
pc_flags=$(PKG_CONFIG_PATH=$stage/lib/pkgconfig pkg-config --cflags --libs quorreportprint)
if cc -std=c11 -Wall -Werror tests/install/consumer/consumer.c $pc_flags -o "$work/consumer-pc"; then
  run_consumer pkg-config "$work/consumer-pc" "$stage/lib" "$stage/share/quorreportprint/samples"
else
  bad "pkg-config consumer does not build ($pc_flags)"
fi

step "C host built with the CMake package against the staging prefix"
if build_cmake_consumer cmake-stage "$stage"; then
  run_consumer cmake-package "$work/cmake-stage/consumer" "$stage/lib" \
    "$stage/share/quorreportprint/samples"
else
  bad "CMake consumer does not build: $(tail -n 20 "$work"/cmake-stage.*.log)"
fi

step "installed quorprint finds its data"
mkdir -p "$work/pdf-quorprint"
s=$stage/share/quorreportprint/samples
if QRP_PDF_DIR=$work/pdf-quorprint "$stage/bin/quorprint" print --quiet --template "$s/blank.rav" \
     --config "$s/list/report.xml" --settings "$s/list/settings.xml" --data "$s/list/data.csv" \
     >"$work/quorprint.log" 2>&1; then
  check_pdf_dir "$work/pdf-quorprint" "installed quorprint"
else
  bad "installed quorprint: $(cat "$work/quorprint.log")"
fi

step "Python package installed with pip, its tests against the staged library"
"$python" -m venv --system-site-packages "$work/venv" >/dev/null
# pip builds in the folder it is given: a copy keeps the source tree clean.
cp -r "$src/bindings/python" "$work/python-src"
rm -rf "$work/python-src/build" "$work/python-src"/*.egg-info
if "$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/python-src" \
     >"$work/pip.log" 2>&1; then
  where=$(cd "$work" && "$work/venv/bin/python" -c 'import quorreportprint; print(quorreportprint.__file__)')
  case $where in
    "$work/venv/"*) ok "pip install bindings/python ($where)" ;;
    *) bad "the Python package imports from $where, not the installed one" ;;
  esac
  if (cd "$work" && PYTHONDONTWRITEBYTECODE=1 QUORREPORTPRINT_LIBRARY=$stage/lib/libquorreportprint.so.1 \
        QRP_SAMPLES=$stage/share/quorreportprint/samples \
        "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/bindings/python/tests"); then
    ok "Python tests"
  else
    bad "Python tests"
  fi
else
  bad "pip install bindings/python: $(cat "$work/pip.log")"
fi

step "Free Pascal test program against the staged library"
mkdir -p "$work/fpc" "$work/pdf-pascal"
if fpc -v0 -FU"$work/fpc" -FE"$work/fpc" -Fu"$src/bindings/pascal" -Fl"$stage/lib" \
     "$src/bindings/pascal/tests/print_list.pas" >"$work/fpc.log" 2>&1; then
  if LD_LIBRARY_PATH=$stage/lib QRP_PDF_DIR=$work/pdf-pascal "$work/fpc/print_list" \
       "$stage/share/quorreportprint/samples"; then
    check_pdf_dir "$work/pdf-pascal" "Pascal test program"
    # The rows of its TDataSet, read through the cursor callbacks.
    texts=$(find "$work/pdf-pascal" -name '*.pdf' -exec pdftotext -layout {} - \;)
    if grep -q 'P0003 *100.00 *119.75' <<<"$texts"; then
      ok "Pascal TDataSet rows printed"
    else
      bad "the Pascal program's TDataSet rows are not in its PDF"
    fi
  else
    bad "Pascal test program"
  fi
else
  bad "fpc: $(cat "$work/fpc.log")"
fi

step "Debian packages (CPack), unpacked into a temporary root"
pkg=build/package
if [ ! -f "$pkg/build.ninja" ]; then
  cmake -S . -B "$pkg" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQRP_BUILD_TESTS=OFF -DQRP_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$pkg" -j "$(nproc)" >"$work/package-build.log"
rm -f "$pkg"/*.deb
if (cd "$pkg" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  root=$work/root
  mkdir -p "$root"
  for name in libquorreportprint1 libquorreportprint-dev quorprint python3-quorreportprint; do
    deb=$(find "$pkg" -maxdepth 1 -name "${name}_*.deb" -print -quit)
    if [ -z "$deb" ]; then bad "no package $name"; continue; fi
    dpkg-deb -x "$deb" "$root"
    echo "   $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  done
  depends=$(dpkg-deb -f "$pkg"/libquorreportprint1_*.deb Depends)
  if grep -q libcups2 <<<"$depends" && grep -q libxml2 <<<"$depends" &&
     grep -q libqt6widgets6 <<<"$depends"; then
    ok "library package depends on what it links ($depends)"
  else
    bad "library package dependencies not computed: '$depends'"
  fi
  libdir=$(dirname "$(find "$root" -name libquorreportprint.so.1 -print -quit)")
  check_ldd "$libdir/libquorreportprint.so.1" "packaged library"
  listing=$(dpkg-deb -c "$pkg"/libquorreportprint1_*.deb)
  if grep -q 'quorreportprint-qt.so.1$' <<<"$listing"; then
    ok "the windows plugin is in the library package"
  else
    bad "the library package lacks the windows plugin"
  fi
  check_plugin_split "$libdir" "packaged"
  samples=$root/usr/share/quorreportprint/samples
  pc_dir=$(dirname "$(find "$root" -name quorreportprint.pc -print -quit)")
  pc_flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$pc_dir pkg-config --cflags --libs quorreportprint)
  if cc -std=c11 -Wall -Werror tests/install/consumer/consumer.c $pc_flags -o "$work/consumer-deb"; then
    run_consumer deb-pkg-config "$work/consumer-deb" "$libdir" "$samples"
  else
    bad "pkg-config consumer does not build against the packages ($pc_flags)"
  fi
  if build_cmake_consumer cmake-deb "$root/usr"; then
    run_consumer deb-cmake-package "$work/cmake-deb/consumer" "$libdir" "$samples"
  else
    bad "CMake consumer does not build against the packages: $(tail -n 20 "$work"/cmake-deb.*.log)"
  fi
  # The Python package of python3-quorreportprint, its tests on the packaged library.
  dist=$root/usr/lib/python3/dist-packages
  where=$(cd "$work" && PYTHONPATH=$dist "$python" -c 'import quorreportprint; print(quorreportprint.__file__)' 2>&1)
  if [ "$where" = "$dist/quorreportprint/__init__.py" ] &&
     (cd "$work" && PYTHONPATH=$dist PYTHONDONTWRITEBYTECODE=1 QRP_SAMPLES=$samples \
        QUORREPORTPRINT_LIBRARY=$libdir/libquorreportprint.so.1 \
        "$python" -m pytest -q -p no:cacheprovider "$src/bindings/python/tests" >"$work/pytest-deb.log" 2>&1); then
    ok "python3-quorreportprint: its tests pass on the packaged library"
  else
    bad "python3-quorreportprint ($where): $(tail -n 20 "$work/pytest-deb.log" 2>/dev/null)"
  fi
  # The Pascal unit of the -dev package.
  unit=$root/usr/share/quorreportprint/pascal
  mkdir -p "$work/fpc-deb" "$work/pdf-pascal-deb"
  if [ -f "$unit/quorreportprint.pas" ] &&
     fpc -v0 -FU"$work/fpc-deb" -FE"$work/fpc-deb" -Fu"$unit" -Fl"$libdir" \
       "$src/bindings/pascal/tests/print_list.pas" >"$work/fpc-deb.log" 2>&1 &&
     LD_LIBRARY_PATH=$libdir QRP_PDF_DIR=$work/pdf-pascal-deb "$work/fpc-deb/print_list" "$samples" \
       >>"$work/fpc-deb.log" 2>&1; then
    check_pdf_dir "$work/pdf-pascal-deb" "Pascal unit of libquorreportprint-dev"
  else
    bad "the Pascal unit of libquorreportprint-dev: $(tail -n 20 "$work/fpc-deb.log")"
  fi
else
  bad "cpack: $(tail -n 30 "$work/cpack.log")"
fi

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
