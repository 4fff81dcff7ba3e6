#!/usr/bin/env bash
# The configuration guide as a reader follows it: every file it shows is the
# file under docs/examples/, every shell command runs as written from the top
# of a copy of the source tree without a warning, every example is printed by
# one of them, and quorprint new writes the starter configuration it shows.
#
#   docs_test.sh ROOT QUORPRINT WORK
set -u
root=$(realpath "$1") quorprint=$(realpath "$2") work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/bin" "$work/tree" "$work/tmp" "$work/pdf"
ln -s "$quorprint" "$work/bin/quorprint"
cp -r "$root/docs" "$root/samples" "$work/tree/"
export PATH="$work/bin:$PATH" QRP_PRINTERS=pdf QRP_PDF_DIR="$work/pdf"
doc=$work/tree/docs/configuration.md
cd "$work/tree"

# Each block that follows a line naming `docs/examples/FILE` is that file.
shown=0
while IFS= read -r file; do
  awk -v f="$file" 'index($0, "`" f "`") && /:$/ {s = 1; next}
    s && /^```/ && !b {b = 1; next} b && /^```/ {exit} b' "$doc" >"$work/shown"
  [ -s "$work/shown" ] || fail "no block shows $file"
  cmp -s "$work/shown" "$file" || fail "$file differs from the guide: $(diff "$work/shown" "$file")"
  shown=$((shown + 1))
done < <(grep -o '`docs/examples/[^`]*`:$' "$doc" | tr -d '`:' | sort -u)
[ "$shown" -ge 6 ] || fail "the guide shows $shown example files"

# The shell blocks, their outputs into the work folder.
awk '/^```sh$/ {b = 1; next} b && /^```/ {b = 0; print ""; next} b' "$doc" |
  sed "s|/tmp/|$work/tmp/|g" >"$work/commands.sh"
commands=$(grep -c '^quorprint ' "$work/commands.sh")
[ "$commands" -ge 5 ] || fail "the guide has $commands commands"
bash -e "$work/commands.sh" >"$work/commands.out" 2>"$work/commands.err" ||
  fail "a command of the guide failed: $(cat "$work/commands.err")"
grep -E '警告|错误|warning|error' "$work/commands.err" && fail "the guide's commands warn"

# What new printed, and wrote, is what the guide shows.
awk '/^It prints the files it wrote/ {s = 1; next} s && /^```$/ && !b {b = 1; next}
  b && /^```$/ {exit} b' "$doc" | sed "s|/tmp/|$work/tmp/|g" >"$work/new.shown"
[ -s "$work/new.shown" ] || fail "the guide shows no output of new"
head -n "$(wc -l <"$work/new.shown")" "$work/commands.out" | cmp -s - "$work/new.shown" ||
  fail "new printed: $(head -3 "$work/commands.out")"
cmp -s "$work/tmp/starter/report.xml" docs/examples/starter/report.xml ||
  fail "new writes another configuration: $(diff "$work/tmp/starter/report.xml" docs/examples/starter/report.xml)"

# Every example is printed, and check finds nothing in it.
# (the starter is the one new writes, printed from where new wrote it)
for config in docs/examples/*/report.xml; do
  [ "$config" = docs/examples/starter/report.xml ] && continue
  grep -q -- "--config $config" "$work/commands.sh" || fail "no command prints $config"
done
pdfs=0
for pdf in $(grep -o -- "--pdf [^ ]*" "$work/commands.sh" | cut -d' ' -f2); do
  [ -s "$pdf" ] || fail "$pdf was not written"
  [ -n "$(pdftotext "$pdf" - | tr -d '[:space:]')" ] || fail "$pdf has no text"
  pdfs=$((pdfs + 1))
done
sed -n 's/^quorprint export \(.*\) --pdf [^ ]*$/\1/p' <(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$work/commands.sh") |
  while IFS= read -r args; do
    eval "quorprint check $args" >"$work/check.out" 2>&1 || fail "check $args: $(cat "$work/check.out")"
  done || exit 1
# The command line guide's sessions ("$ command" and what it prints) of the
# commands that need no printer or window, in a scratch folder of the tree.
sessions=0
mkdir -p "$work/session" && cd "$work/session" && ln -s ../tree/samples samples
awk '/^```sh$/ {b = 1; n++; next} b && /^```/ {b = 0; next} b {print n "\t" $0}' \
  "$work/tree/docs/command-line.md" >"$work/sessions"
for n in $(cut -f1 "$work/sessions" | sort -un); do
  cut -f2- <(grep "^$n	" "$work/sessions") >"$work/session.txt"
  grep -qE '^\$ quorprint (columns|settings)' "$work/session.txt" || continue
  grep -qE '^\$ quorprint (print|preview|setup|export|check|printers|new)' "$work/session.txt" &&
    continue
  # One shell for the session, so that "echo $?" sees the command before it.
  grep '^\$ ' "$work/session.txt" | while IFS= read -r line; do
    printf 's=$?; echo %q; (exit $s); %s 2>&1\n' "$line" "${line#\$ }"
  done >"$work/session.sh"
  # (the library's messages of several lines part them with CR LF)
  bash "$work/session.sh" | tr -d '\r' >"$work/session.got"
  cmp -s "$work/session.txt" "$work/session.got" ||
    fail "a command line session differs: $(diff "$work/session.txt" "$work/session.got")"
  sessions=$((sessions + 1))
done
[ "$sessions" -ge 1 ] || fail "ran $sessions command line sessions"
echo "ok: $shown example files, $commands commands, $pdfs reports, $sessions sessions"
