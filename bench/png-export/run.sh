#!/usr/bin/env bash
# Whole-process benchmark of the PNG export: quorprint exporting the
# reference list report (bench/reference) as one PNG a page, on one core and
# on all cores.
#
#   bench/png-export/run.sh [ROWS...]      default 37000 rows (1,000 pages)
#
# Every run is one `quorprint export --png` process from start to exit,
# writing into an empty folder under TMPDIR (the files are synced there, so
# the folder's file system is part of what is measured). "One core" runs are
# pinned to QRP_BENCH_CPU (default 0), "all cores" runs are not pinned. Each
# runs QRP_BENCH_RUNS times (default 5) at QRP_BENCH_DPI (default 96). Every
# run must leave exactly one PNG a page and no temporary file. The result is
# a Markdown table of medians (wall seconds, peak MB, milliseconds a page) on
# stdout, with the load average before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
reference=$root/bench/reference
build=$root/build/release
quorprint=$build/tools/quorprint/quorprint
measure=$build/bench/reference/qrp_bench_measure
python=/usr/bin/python3
runs=${QRP_BENCH_RUNS:-5}
cpu=${QRP_BENCH_CPU:-0}
dpi=${QRP_BENCH_DPI:-96}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(37000)

fail() {
    echo "run.sh: $*" >&2
    exit 1
}
for tool in "$quorprint" "$measure"; do
    [ -x "$tool" ] || fail "no $tool: run scripts/setup.sh release first"
done
command -v taskset >/dev/null || fail "no taskset (package util-linux)"
for n in "${sizes[@]}"; do
    if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -eq 0 ]; then fail "not a row count: $n"; fi
done
if ! [[ $runs =~ ^[0-9]+$ ]] || [ "$runs" -eq 0 ]; then fail "QRP_BENCH_RUNS is not a count: $runs"; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-png-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median of column $2 of file $1.
median() {
    sort -g -k "$2,$2" "$1" | awk -v c="$2" '{v[NR] = $c}
        END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# export RESULTS PIN DATA: one run into an empty $work/out; appends "seconds
# kilobytes" to RESULTS and sets pages to the number of PNGs written.
export_once() {
    local results=$1 pin=$2 data=$3
    rm -rf "$work/out"
    mkdir "$work/out"
    local pinning=()
    [ "$pin" = all ] || pinning=(taskset -c "$pin")
    if ! "$measure" "$work/out" -- "${pinning[@]}" "$quorprint" export --quiet \
        --template "$reference/blank.rav" --config "$reference/report.xml" \
        --settings "$reference/settings.xml" --data "$data" --dpi "$dpi" \
        --png "$work/out/page-%d.png" >"$work/measured" 2>"$work/log"; then
        cat "$work/log" >&2
        fail "failed: export of $data"
    fi
    tail -n 1 "$work/measured" | awk '{print $1, $2}' >>"$results"
    pages=$(find "$work/out" -name 'page-*.png' | wc -l)
    local others
    others=$(find "$work/out" -type f ! -name 'page-*.png' | wc -l)
    [ "$others" -eq 0 ] || fail "$others other files left beside the pages"
    [ "$pages" -gt 0 ] && [ -s "$work/out/page-$pages.png" ] || fail "no pages written"
    [ "$(head -c 4 "$work/out/page-1.png" | tail -c 3)" = PNG ] || fail "page 1 is not a PNG"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
table=()
for n in "${sizes[@]}"; do
    data=$work/rows-$n.csv
    "$python" "$reference/make-data.py" "$n" "$data"
    one=$work/one-$n.txt all=$work/all-$n.txt
    : >"$one"
    : >"$all"
    for ((i = 1; i <= runs; i++)); do
        echo "run.sh: $n rows, run $i of $runs" >&2
        export_once "$one" "$cpu" "$data"
        export_once "$all" all "$data"
    done
    table+=("$n $pages $(median "$one" 1) $(median "$one" 2) $(median "$all" 1) $(median "$all" 2)")
done

cpu_model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "$(date +%F), $(nproc) cores ($cpu_model), $dpi dpi, one core: CPU $cpu, medians of $runs runs,"
echo "load average (1, 5, 15 min) $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
echo
echo "| rows | pages | one core s | MB | ms a page | all cores s | MB | ms a page | pages a second, all cores |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for line in "${table[@]}"; do
    echo "$line" | awk '{
        printf "| %d | %d | %.2f | %.1f | %.2f | %.2f | %.1f | %.2f | %.0f |\n",
            $1, $2, $3, $4 / 1024, $3 * 1000 / $2, $5, $6 / 1024, $5 * 1000 / $2, $2 / $5
    }'
done
