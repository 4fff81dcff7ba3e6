#!/usr/bin/env bash
# The README's examples, run as a reader would run them from the top of the
# source tree: every command of its Samples section prints its report on the
# built-in PDF printer without a warning, and every C program compiles with
# the README's command and runs.
#
#   readme_test.sh ROOT QUORPRINT LIBDIR WORK [CFLAGS...]
set -u
root=$1 quorprint=$2 libdir=$3 work=$4
shift 4
cflags=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/pdf"
export QRP_PRINTERS=pdf QRP_PDF_DIR="$work/pdf"
cd "$root"

# The shell block of the Samples section, with its program path pointed at
# the tree under test.
awk '/^## Samples/ {s = 1} s && /^```sh/ {b = 1; next} b && /^```/ {exit} b' README.md \
  | sed "s|^Q=.*|Q='$quorprint'|" >"$work/samples.sh"
prints=$(grep -c '^\$Q print' "$work/samples.sh")
[ "$prints" -ge 5 ] || fail "the Samples section has $prints print commands"
bash -e "$work/samples.sh" >"$work/samples.out" 2>"$work/samples.err" ||
  fail "a sample command failed: $(cat "$work/samples.err")"
# The library's warnings and errors, not the toolkit's notes on stderr.
grep -E '警告|错误|warning|error' "$work/samples.err" && fail "the samples warn"
printed=$(grep -c '^已打印：.*\.pdf$' "$work/samples.out")
[ "$printed" -eq "$prints" ] || fail "$printed of $prints samples printed: $(cat "$work/samples.out")"
[ "$(ls "$work/pdf" | wc -l)" -eq "$prints" ] || fail "PDF files: $(ls "$work/pdf")"

# The C programs: each block holding a main().
awk -v dir="$work" '/^```c$/ {b = 1; n++; f = dir "/app" n ".c"; next} b && /^```/ {b = 0; next}
  b {print > f}' README.md
programs=0
for app in "$work"/app*.c; do
  grep -q 'int main' "$app" || fail "$(basename "$app") of the README is not a whole program"
  programs=$((programs + 1))
  # shellcheck disable=SC2086 # CC may hold options (a cross compiler's --sysroot)
  ${CC:-cc} "${cflags[@]}" -I"$root/include" "$app" -L"$libdir" -lquorreportprint -o "${app%.c}" ||
    fail "$(basename "$app") does not compile"
  before=$(ls "$work/pdf" | wc -l)
  LD_LIBRARY_PATH="$libdir" "${app%.c}" >"${app%.c}.out" 2>"${app%.c}.err" ||
    fail "$(basename "$app") failed: $(cat "${app%.c}.err")"
  grep -E '警告|错误|warning|error' "${app%.c}.err" && fail "$(basename "$app") warns"
  after=$(ls "$work/pdf" | wc -l)
  if grep -q PrintReport "$app"; then
    [ "$after" -eq $((before + 1)) ] || fail "$(basename "$app") printed no PDF"
  else
    grep -q '^1编号$' "${app%.c}.out" || fail "$(basename "$app") printed: $(cat "${app%.c}.out")"
  fi
done
[ "$programs" -ge 2 ] || fail "the README has $programs C programs"
echo "ok: $prints samples, $programs C programs"
