#!/usr/bin/env bash
# 48 exports of 400-row reference list reports (bench/reference) through
# qrp_export on 1 thread and on 8 at once, for PDF, PNG and XLSX: medians of
# QRP_BENCH_RUNS runs (default 5) as a Markdown table, with the machine's
# core count and load average. The goal: 8 threads at least 4× faster than
# one on a machine of 8 or more cores.
#
#   bench/export-threads/run.sh [FORMAT...]     default pdf png xlsx
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
reference=$root/bench/reference
tool=$root/build/release/bench/export-threads/qrp_bench_export_threads
[ -x "$tool" ] || { echo "run.sh: no $tool: build the release tree first" >&2; exit 1; }
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(pdf png xlsx)
work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-export-threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$reference/make-data.py" 400 "$work/rows.csv"
mkdir "$work/out"
export QRP_PRINTERS=${QRP_PRINTERS:-pdf}
# One export is one thread's work: a PDF or PNG export on its own would lay
# its pages out on several lanes, and the comparison is of the host's threads.
export QRP_THREADS=${QRP_THREADS:-1}
echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| format | threads | median s (48 exports) | speed-up |"
echo "|---|---|---|---|"
for f in "${formats[@]}"; do
  "$tool" "$reference/blank.rav" "$reference/report.xml" "$reference/settings.xml" \
    "$work/rows.csv" "$work/out" "$f" "${QRP_BENCH_RUNS:-5}" 1 8
  rm -f "$work/out"/*
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
