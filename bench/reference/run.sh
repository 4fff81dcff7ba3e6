#!/usr/bin/env bash
# Whole-process benchmark of the reference list report: quorprint printing
# report.xml to the built-in PDF printer beside the same report drawn with
# ReportLab, at each row count given (default 1000 10000 100000).
#
#   bench/reference/run.sh [ROWS...]
#
# Every run is one process from start to exit, pinned to one core
# (QRP_BENCH_CPU, default 0; QRP_BENCH_CPU=all leaves it unpinned), repeated
# QRP_BENCH_RUNS times (default 5); wall time and peak resident memory come
# from GNU time. Each output is checked with pdfinfo. The result is a
# Markdown table of medians on stdout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
quorprint=$root/build/release/tools/quorprint/quorprint
python=/usr/bin/python3  # Debian's, which has python3-reportlab
runs=${QRP_BENCH_RUNS:-5}
cpu=${QRP_BENCH_CPU:-0}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

fail() {
    echo "run.sh: $*" >&2
    exit 1
}
[ -x "$quorprint" ] || fail "no $quorprint: run scripts/setup.sh release first"
[ -x /usr/bin/time ] || fail "no /usr/bin/time: run scripts/setup.sh release first (package time)"
command -v pdfinfo >/dev/null || fail "no pdfinfo: run scripts/setup.sh release first"
"$python" -c 'import reportlab' 2>/dev/null ||
    fail "no ReportLab for $python: run scripts/setup.sh release first"
for n in "${sizes[@]}"; do
    if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -eq 0 ]; then fail "not a row count: $n"; fi
done
if ! [[ $runs =~ ^[0-9]+$ ]] || [ "$runs" -eq 0 ]; then fail "QRP_BENCH_RUNS is not a count: $runs"; fi

pin=()
if [ "$cpu" != all ]; then
    command -v taskset >/dev/null || fail "no taskset (package util-linux)"
    pin=(taskset -c "$cpu")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command once under GNU time; appends "seconds kilobytes" to $1.
measure() {
    local out=$1
    shift
    if ! "${pin[@]}" /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/log" 2>&1; then
        cat "$work/log" >&2
        fail "failed: $*"
    fi
    tail -n 1 "$work/time" >>"$out"
}

# Pages of a PDF, failing when it has none.
pages_of() {
    local pages
    pages=$(pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}')
    if [ -z "$pages" ] || [ "$pages" -eq 0 ]; then fail "no pages in $1"; fi
    echo "$pages"
}

# Median of column $2 of file $1.
median() {
    sort -g -k "$2,$2" "$1" | awk -v c="$2" '{v[NR] = $c}
        END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

rows_table=()
for n in "${sizes[@]}"; do
    data=$work/rows-$n.csv
    "$python" "$here/make-data.py" "$n" "$data"
    ours=$work/ours-$n.txt peer=$work/peer-$n.txt
    : >"$ours"
    : >"$peer"
    for ((i = 1; i <= runs; i++)); do
        echo "run.sh: $n rows, run $i of $runs" >&2
        pdfdir=$work/pdf
        rm -rf "$pdfdir"
        mkdir "$pdfdir"
        measure "$ours" env QRP_PRINTERS=pdf QRP_PDF_DIR="$pdfdir" "$quorprint" print --quiet \
            --template "$here/blank.rav" --config "$here/report.xml" \
            --settings "$here/settings.xml" --data "$data"
        shopt -s nullglob
        pdfs=("$pdfdir"/*.pdf)
        shopt -u nullglob
        [ ${#pdfs[@]} -eq 1 ] || fail "quorprint wrote ${#pdfs[@]} PDF files for $n rows"
        our_pages=$(pages_of "${pdfs[0]}")
        rm -rf "$pdfdir"

        measure "$peer" "$python" "$here/reportlab_list.py" "$n" "$data" "$work/peer.pdf"
        peer_pages=$(pages_of "$work/peer.pdf")
        rm -f "$work/peer.pdf"
    done
    [ "$our_pages" = "$peer_pages" ] ||
        echo "run.sh: $n rows: quorprint printed $our_pages pages, ReportLab $peer_pages" >&2
    rows_table+=("$n $our_pages $(median "$ours" 1) $(median "$ours" 2) $(median "$peer" 1) $(median "$peer" 2)")
done

cpu_model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "$(date +%F), $(nproc) cores ($cpu_model), pinned to CPU: $cpu, medians of $runs runs"
echo
echo "| rows | pages | quorprint s | quorprint MB | ReportLab s | ReportLab MB | time, ours / ReportLab | memory, ours / ReportLab |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
for line in "${rows_table[@]}"; do
    echo "$line" | awk '{
        printf "| %d | %d | %.2f | %.1f | %.2f | %.1f | %.2f | %.2f |\n",
            $1, $2, $3, $4 / 1024, $5, $6 / 1024,
            ($5 > 0 ? $3 / $5 : 0), ($6 > 0 ? $4 / $6 : 0)
    }'
done
