#!/usr/bin/env bash
# no_qt_symbols.sh GUI_ARCHIVE ARCHIVE...: the first archive (the windows
# module) must use Qt, which shows the check can see Qt symbols at all; every
# other archive must neither use nor define any.
set -euo pipefail
qt_symbols() { nm -C "$1" 2>/dev/null | grep -E ' (U|T|W|V) (Q[A-Z][A-Za-z]*::|qt_|q[A-Z][a-z]+\()' || true; }
gui=$1; shift
if [ -z "$(qt_symbols "$gui")" ]; then
  echo "no Qt symbols found in $gui: the check cannot see them" >&2
  exit 1
fi
status=0
for archive in "$@"; do
  found=$(qt_symbols "$archive" | head -5)
  if [ -n "$found" ]; then
    echo "$archive uses Qt:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
