#!/usr/bin/env bash
# Whole-process benchmark of the Excel export: quorprint exporting the
# reference list report (bench/reference) as .xlsx, as .pdf on all cores and
# as .pdf on one core (QRP_THREADS=1), and the floor of the workbook (the same
# rows straight into libxlsxwriter, qrp_xlsx_floor), each run one process from
# start to exit. The four are interleaved run by run, so that a change of the shared
# machine's load falls on all of them; medians of QRP_BENCH_RUNS runs
# (default 3) of wall and processor seconds and peak resident megabytes, as a
# Markdown table with the load average. Goals: 100,000 rows as .xlsx in at
# most 3× the time of the PDF and at most 150 MB; 1,000,000 rows in at most
# 400 MB.
#
#   bench/xlsx-export/run.sh [ROWS...]      default 100000 1000000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
reference=$root/bench/reference
build=$root/build/release
quorprint=$build/tools/quorprint/quorprint
measure=$build/bench/reference/qrp_bench_measure
floor=$build/bench/xlsx-export/qrp_xlsx_floor
runs=${QRP_BENCH_RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
for tool in "$quorprint" "$measure" "$floor"; do
  [ -x "$tool" ] || { echo "run.sh: no $tool: build the release tree first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-xlsx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QRP_PRINTERS=${QRP_PRINTERS:-pdf}

median() {
  sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# The kinds of run: a name, the export's format, the threads (empty: all).
kinds=("pdf:pdf:" "pdf-1:pdf:1" "xlsx:xlsx:" "floor:xlsx:")

echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| rows | export | median s | median CPU s | median peak MB | file MB | xlsx / this (wall) |"
echo "|---|---|---|---|---|---|---|"
for n in "${sizes[@]}"; do
  /usr/bin/python3 "$reference/make-data.py" "$n" "$work/rows.csv"
  for kind in "${kinds[@]}"; do
    : >"$work/${kind%%:*}.runs"
  done
  for _ in $(seq "$runs"); do
    for kind in "${kinds[@]}"; do
      IFS=: read -r name format threads <<<"$kind"
      rm -rf "$work/out" && mkdir "$work/out"
      if [ "$name" = floor ]; then
        command=("$floor" "$work/rows.csv" "$work/out/report.$format")
      else
        command=("$quorprint" export --quiet --template "$reference/blank.rav"
          --config "$reference/report.xml" --settings "$reference/settings.xml"
          --data "$work/rows.csv" "--$format" "$work/out/report.$format")
      fi
      env ${threads:+QRP_THREADS=$threads} "$measure" "$work/out" -- "${command[@]}" 2>/dev/null |
        tail -1 >>"$work/$name.runs"
      stat -c %s "$work/out/report.$format" >"$work/$name.size"
    done
  done
  xlsx=$(awk '{print $1}' "$work/xlsx.runs" | median)
  for kind in "${kinds[@]}"; do
    name=${kind%%:*}
    wall=$(awk '{print $1}' "$work/$name.runs" | median)
    printf '| %s | %s | %.3f | %.3f | %.0f | %.1f | %.2f |\n' "$n" "$name" "$wall" \
      "$(awk '{print $4}' "$work/$name.runs" | median)" \
      "$(awk '{print $2 / 1024}' "$work/$name.runs" | median)" \
      "$(awk -v s="$(cat "$work/$name.size")" 'BEGIN {print s / 1048576}')" \
      "$(awk -v x="$xlsx" -v w="$wall" 'BEGIN {print x / w}')"
  done
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
