#!/usr/bin/env bash
# Whole-process benchmark of the Excel export: quorprint exporting the
# reference list report (bench/reference) as .xlsx and as .pdf, each run one
# process from start to exit, medians of QRP_BENCH_RUNS runs (default 3) of
# wall seconds and peak resident megabytes, as a Markdown table with the load
# average. Goals: 100,000 rows as .xlsx in at most 3× the time of the PDF and
# at most 150 MB; 1,000,000 rows in at most 400 MB.
#
#   bench/xlsx-export/run.sh [ROWS...]      default 100000 1000000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
reference=$root/bench/reference
build=$root/build/release
quorprint=$build/tools/quorprint/quorprint
measure=$build/bench/reference/qrp_bench_measure
runs=${QRP_BENCH_RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
for tool in "$quorprint" "$measure"; do
  [ -x "$tool" ] || { echo "run.sh: no $tool: build the release tree first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-xlsx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QRP_PRINTERS=${QRP_PRINTERS:-pdf}

median() {
  sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| rows | format | median s | median peak MB | file MB |"
echo "|---|---|---|---|---|"
for n in "${sizes[@]}"; do
  /usr/bin/python3 "$reference/make-data.py" "$n" "$work/rows.csv"
  for format in pdf xlsx; do
    : >"$work/times"
    : >"$work/peaks"
    for _ in $(seq "$runs"); do
      rm -rf "$work/out" && mkdir "$work/out"
      read -r seconds kb _ < <("$measure" "$work/out" -- "$quorprint" export --quiet \
        --template "$reference/blank.rav" --config "$reference/report.xml" \
        --settings "$reference/settings.xml" --data "$work/rows.csv" \
        "--$format" "$work/out/report.$format" 2>/dev/null | tail -1)
      echo "$seconds" >>"$work/times"
      echo "$kb" >>"$work/peaks"
    done
    size=$(stat -c %s "$work/out/report.$format")
    printf '| %s | %s | %.2f | %.0f | %.1f |\n' "$n" "$format" "$(median <"$work/times")" \
      "$(awk '{print $1 / 1024}' "$work/peaks" | median)" "$(awk -v s="$size" 'BEGIN {print s / 1048576}')"
  done
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
