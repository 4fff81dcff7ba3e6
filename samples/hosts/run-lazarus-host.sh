#!/usr/bin/env bash
# Builds the library (installing what is missing) and the Lazarus sample host
# with lazbuild, then runs it. The first argument may name the widget set
# (gtk2, the default, or qt5); the others go to the host (see
# samples/hosts/lazarus/qrp_lazarus_host.lpr).
set -euo pipefail
cd "$(dirname "$0")/../.."
ws=gtk2
case "${1:-}" in
gtk2 | qt5)
  ws=$1
  shift
  ;;
esac
scripts/setup.sh release >/dev/null
lib=$PWD/build/release/src
log=$(mktemp)
if ! (cd samples/hosts/lazarus && QRP_LIBRARY_DIR=$lib lazbuild --ws="$ws" qrp_lazarus_host.lpi) >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
LD_LIBRARY_PATH=$lib exec "samples/hosts/lazarus/qrp_lazarus_host-$ws" --samples samples "$@"
