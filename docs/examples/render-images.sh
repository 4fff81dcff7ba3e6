#!/usr/bin/env bash
# Renders the pictures of docs/configuration.md from the examples beside this
# script: the top of each example's first page at 70 dpi, in docs/images.
#
#   docs/examples/render-images.sh [QUORPRINT]
set -euo pipefail
cd "$(dirname "$0")"
q=${1:-../../build/release/tools/quorprint/quorprint}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# example  height of the picture (pixels at 70 dpi)
while read -r example height; do
  args=(--template ../../samples/blank.rav --config "$example/report.xml"
        --settings "$example/settings.xml")
  [ -f "$example/data.csv" ] && args+=(--data "$example/data.csv")
  [ -f "$example/params.txt" ] && args+=(--params "$example/params.txt")
  [ -f "$example/logo.png" ] && args+=(--picture "Logo=$example/logo.png")
  QRP_PRINTERS=pdf "$q" export "${args[@]}" --pdf "$out/$example.pdf" >/dev/null
  pdftoppm -png -r 70 -f 1 -l 1 -x 0 -y 0 -W 580 -H "$height" -singlefile \
    "$out/$example.pdf" "../images/config-$example"
done <<'LIST'
starter 215
list 305
account 175
position 276
LIST
