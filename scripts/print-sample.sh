#!/usr/bin/env bash
# The main job from a fresh machine: installs what is missing, builds, and
# prints the list report sample (header, two title rows, columns, totals,
# footer and page numbers over 300 rows) on the built-in PDF printer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh print

export QRP_PRINTERS=pdf
export QRP_PDF_DIR="${QRP_PDF_DIR:-$HOME/QuorReportPrint}"
build/release/tools/quorprint/quorprint print \
  --template samples/blank.rav \
  --config samples/list/report.xml \
  --settings samples/list/settings.xml \
  --data samples/list/data.csv
echo "PDF folder: $QRP_PDF_DIR"
