#!/usr/bin/env bash
# The Python and Pascal guides as a reader follows them: the Python example
# runs against the library of this tree and prints, the Pascal example and
# test program compile with the guide's fpc commands and print.
#
#   bindings_docs_test.sh python|pascal ROOT LIBDIR WORK
#
# PYTHON is the interpreter (default /usr/bin/python3).
set -u
guide=$1 root=$(realpath "$2") libdir=$(realpath "$3") work=$4
case $guide in python | pascal) ;; *) echo "FAIL: no guide $guide" >&2; exit 2 ;; esac
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/tree" "$work/pdf" "$work/run"
cp -r "$root/docs" "$root/samples" "$root/bindings" "$work/tree/"
export QRP_PRINTERS=pdf QRP_PDF_DIR="$work/pdf" LD_LIBRARY_PATH="$libdir"
export QUORREPORTPRINT_LIBRARY="$libdir/libquorreportprint.so.1" PYTHONDONTWRITEBYTECODE=1
export PYTHONPATH="$work/tree/bindings/python"

if [ "$guide" = python ]; then
# Python: the example, with the samples of the tree, in a scratch folder.
awk '/^```python$/ {b = 1; next} b && /^```/ {exit} b' "$work/tree/docs/python.md" |
  sed "s|^samples = .*|samples = '$work/tree/samples'|" >"$work/example.py"
grep -q '^samples = ' "$work/example.py" || fail "the Python example names no samples folder"
(cd "$work/run" && "${PYTHON:-/usr/bin/python3}" "$work/example.py") >"$work/python.out" 2>&1 ||
  fail "the Python example failed: $(cat "$work/python.out")"
grep -E '警告|错误|Error' "$work/python.out" && fail "the Python example warns"
[ -s "$work/run/list.pdf" ] && [ -s "$work/run/page-1.png" ] || fail "the Python example exported nothing"
printed=$(ls "$work/pdf" | wc -l)
[ "$printed" -eq 3 ] || fail "the Python example printed $printed reports: $(ls "$work/pdf")"
echo "ok: the Python example"
exit 0
fi

# Pascal: the example program, built with the guide's command for a library
# in a prefix, and the test program with the test section's commands.
cd "$work/tree"
awk '/^```pascal$/ {b = 1; next} b && /^```/ {exit} b' docs/pascal.md >"$work/run/myreport.pas"
build=$(grep -m1 -- '-Fl\$PREFIX/lib myreport.pas' docs/pascal.md | sed 's/ *#.*//')
[ -n "$build" ] || fail "the Pascal guide shows no build command for a prefix"
build=${build//\$PREFIX\/lib/$libdir}
build=${build/myreport.pas/-FE$work/run $work/run/myreport.pas}
eval "$build" >"$work/fpc.out" 2>&1 || fail "$build: $(tail -5 "$work/fpc.out")"
before=$(ls "$work/pdf" | wc -l)
"$work/run/myreport" >"$work/myreport.out" 2>&1 || fail "myreport: $(cat "$work/myreport.out")"
[ "$(ls "$work/pdf" | wc -l)" -eq $((before + 1)) ] || fail "myreport printed nothing: $(cat "$work/myreport.out")"
awk '/^## Test/ {t = 1} t && /^```sh$/ {b = 1; next} b && /^```/ {exit} b' docs/pascal.md |
  sed -e "s|build/release/src|$libdir|g" -e "s|/tmp|$work/run|g" >"$work/pascal-test.sh"
[ "$(grep -c . "$work/pascal-test.sh")" -eq 2 ] || fail "the Pascal test section: $(cat "$work/pascal-test.sh")"
bash -e "$work/pascal-test.sh" >"$work/pascal-test.out" 2>&1 ||
  fail "the Pascal test commands failed: $(tail -5 "$work/pascal-test.out")"
echo "ok: the Pascal example and test program"
