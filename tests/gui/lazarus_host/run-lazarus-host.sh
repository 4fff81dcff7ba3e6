#!/usr/bin/env bash
# Builds the Lazarus sample host with lazbuild for one widget set, from a
# copy of the sources in SCRATCH (lazbuild writes its units beside them), and
# runs its script on the X server of scripts/test.sh (QRP_XVFB_DISPLAY): the
# preview in the panel, a screenshot, the print event, Close and OnClose.
#
#   run-lazarus-host.sh gtk2|qt5 SOURCE_DIR LIBRARY_DIR SCRATCH
set -euo pipefail
ws=$1 src=$2 lib=$3 scratch=$4
if [ -z "${QRP_XVFB_DISPLAY:-}" ]; then
  echo "FAILED: no X server (QRP_XVFB_DISPLAY is not set; scripts/test.sh starts one)" >&2
  exit 1
fi
rm -rf "$scratch"
mkdir -p "$scratch/bindings" "$scratch/samples/hosts" "$scratch/pdf"
cp -r "$src/bindings/pascal" "$src/bindings/lazarus" "$scratch/bindings/"
cp -r "$src/samples/hosts/lazarus" "$scratch/samples/hosts/"
rm -rf "$scratch"/bindings/lazarus/lib "$scratch"/samples/hosts/lazarus/lib
# The run-time package, the design-time package (that registers both
# components) and the host that uses the first.
for target in bindings/lazarus/quorreportprint_lcl.lpk bindings/lazarus/quorreportprint_dsgn.lpk \
  samples/hosts/lazarus/qrp_lazarus_host.lpi; do
  if ! QRP_LIBRARY_DIR=$lib lazbuild --pcp="$scratch/lazarus-config" --ws="$ws" \
       "$scratch/$target" >>"$scratch/lazbuild.log" 2>&1; then
    grep -E 'Error|Fatal' "$scratch/lazbuild.log" >&2 || cat "$scratch/lazbuild.log" >&2
    echo "FAILED: lazbuild --ws=$ws $target" >&2
    exit 1
  fi
done
cd "$scratch/samples/hosts/lazarus"
# The warnings of our units (not of the LCL's): none.
if grep -E '(qrp[a-z_]*|quorreportprint|hostform)\.(pas|lpr)\([0-9]+,[0-9]+\) Warning' \
     "$scratch/lazbuild.log" >&2; then
  echo "FAILED: compiler warnings" >&2
  exit 1
fi
unset WAYLAND_DISPLAY
DISPLAY=$QRP_XVFB_DISPLAY QT_QPA_PLATFORM=xcb QRP_PRINTERS=pdf QRP_PDF_DIR="$scratch/pdf" \
  LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  timeout 90 "./qrp_lazarus_host-$ws" --samples "$src/samples" --script \
  --screenshot "$scratch/lazarus-$ws.png"
