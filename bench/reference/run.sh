#!/usr/bin/env bash
# Whole-process benchmark of the reference list report: quorprint printing
# report.xml to the built-in PDF printer, on one core and on all cores,
# beside the same report drawn with ReportLab and beside the direct floor
# (the bare pages written straight from the CSV), at each row count given
# (default 1000 100000 1000000).
#
#   bench/reference/run.sh [ROWS...]
#
# Every run is one process from start to exit; "one core" runs are pinned
# to QRP_BENCH_CPU (default 0), "all cores" runs are not pinned. Each
# command runs QRP_BENCH_RUNS times (default 3). qrp_bench_measure gives the
# wall time, the peak resident memory and the time to the first output
# byte. Each of our PDFs is checked with pdfinfo, the last one of every size
# also with qpdf --check (QRP_BENCH_QPDF=0 skips that). The result is a
# Markdown table of medians on stdout, then the start-up figure: a one-row
# report, QRP_BENCH_STARTUP_RUNS times (default 11), not pinned, with the
# count of shared libraries the process loads.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/release
quorprint=$build/tools/quorprint/quorprint
measure=$build/bench/reference/qrp_bench_measure
floor=$build/bench/reference/qrp_direct_floor
python=/usr/bin/python3  # Debian's, which has python3-reportlab
runs=${QRP_BENCH_RUNS:-3}
cpu=${QRP_BENCH_CPU:-0}
qpdf_check=${QRP_BENCH_QPDF:-1}
startup_runs=${QRP_BENCH_STARTUP_RUNS:-11}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000 1000000)

fail() {
    echo "run.sh: $*" >&2
    exit 1
}
for tool in "$quorprint" "$measure" "$floor"; do
    [ -x "$tool" ] || fail "no $tool: run scripts/setup.sh release first"
done
command -v pdfinfo >/dev/null || fail "no pdfinfo: run scripts/setup.sh release first"
command -v qpdf >/dev/null || fail "no qpdf: run scripts/setup.sh release first"
command -v taskset >/dev/null || fail "no taskset (package util-linux)"
"$python" -c 'import reportlab' 2>/dev/null ||
    fail "no ReportLab for $python: run scripts/setup.sh release first"
for n in "${sizes[@]}"; do
    if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -eq 0 ]; then fail "not a row count: $n"; fi
done
if ! [[ $runs =~ ^[0-9]+$ ]] || [ "$runs" -eq 0 ]; then fail "QRP_BENCH_RUNS is not a count: $runs"; fi
if ! [[ $startup_runs =~ ^[0-9]+$ ]] || [ "$startup_runs" -eq 0 ]; then
    fail "QRP_BENCH_STARTUP_RUNS is not a count: $startup_runs"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure RESULTS OUTDIR PIN COMMAND...: one run; appends "seconds kilobytes
# first-byte-seconds" to RESULTS. OUTDIR is emptied first; the first byte is
# the first byte of any file in it.
measure() {
    local results=$1 out=$2 pin=$3
    shift 3
    rm -rf "$out"
    mkdir -p "$out"
    local pinning=()
    [ "$pin" = all ] || pinning=(taskset -c "$pin")
    if ! "$measure" "$out" -- "${pinning[@]}" "$@" >"$work/measured" 2>"$work/log"; then
        cat "$work/log" >&2
        fail "failed: $*"
    fi
    tail -n 1 "$work/measured" >>"$results"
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

ours() {  # ours RESULTS PIN DATA: quorprint writes into $work/out (its temporary
    # file lives there) and files the job into $work/pdf.
    local results=$1 pin=$2 data=$3
    rm -rf "$work/pdf"
    mkdir "$work/pdf"
    measure "$results" "$work/out" "$pin" env TMPDIR="$work/out" QRP_PRINTERS=pdf \
        QRP_PDF_DIR="$work/pdf" "$quorprint" print --quiet --template "$here/blank.rav" \
        --config "$here/report.xml" --settings "$here/settings.xml" --data "$data"
    shopt -s nullglob
    local pdfs=("$work/pdf"/*.pdf)
    shopt -u nullglob
    [ ${#pdfs[@]} -eq 1 ] || fail "quorprint wrote ${#pdfs[@]} PDF files"
    our_pdf=${pdfs[0]}
    our_pages=$(pages_of "$our_pdf")
}

rows_table=()
for n in "${sizes[@]}"; do
    data=$work/rows-$n.csv
    "$python" "$here/make-data.py" "$n" "$data"
    one=$work/one-$n.txt all=$work/all-$n.txt peer=$work/peer-$n.txt bare=$work/floor-$n.txt
    : >"$one"
    : >"$all"
    : >"$peer"
    : >"$bare"
    for ((i = 1; i <= runs; i++)); do
        echo "run.sh: $n rows, run $i of $runs" >&2
        ours "$one" "$cpu" "$data"
        ours "$all" all "$data"
        measure "$peer" "$work/peer" "$cpu" "$python" "$here/reportlab_list.py" "$n" "$data" \
            "$work/peer/peer.pdf"
        peer_pages=$(pages_of "$work/peer/peer.pdf")
        measure "$bare" "$work/floor" "$cpu" "$floor" "$data" "$work/floor/floor.pdf"
    done
    [ "$our_pages" = "$peer_pages" ] ||
        echo "run.sh: $n rows: quorprint printed $our_pages pages, ReportLab $peer_pages" >&2
    if [ "$qpdf_check" != 0 ]; then
        echo "run.sh: $n rows: qpdf --check" >&2
        qpdf --check "$our_pdf" >"$work/qpdf" 2>&1 || {
            head -20 "$work/qpdf" >&2
            fail "$n rows: qpdf --check found errors"
        }
    fi
    line="$n $our_pages"
    for f in "$one" "$all"; do
        line+=" $(median "$f" 1) $(median "$f" 2) $(median "$f" 3)"
    done
    line+=" $(median "$peer" 1) $(median "$peer" 2) $(median "$bare" 1)"
    rows_table+=("$line")
done

# Start-up: what a one-row report costs is mostly loading the process.
echo "run.sh: 1 row, $startup_runs runs" >&2
"$python" "$here/make-data.py" 1 "$work/rows-1.csv"
startup=$work/startup.txt
: >"$startup"
for ((i = 1; i <= startup_runs; i++)); do
    ours "$startup" all "$work/rows-1.csv"
done
# The objects the dynamic loader maps for the request, the program included.
loaded=$(env LD_DEBUG=files TMPDIR="$work/out" QRP_PRINTERS=pdf QRP_PDF_DIR="$work/pdf"     "$quorprint" print --quiet --template "$here/blank.rav" --config "$here/report.xml"     --settings "$here/settings.xml" --data "$work/rows-1.csv" 2>&1 >/dev/null |
    grep -c 'generating link map' || true)

cpu_model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "$(date +%F), $(nproc) cores ($cpu_model), load average $(cut -d' ' -f1 /proc/loadavg)," \
    "one core: CPU $cpu, medians of $runs runs"
echo
echo "| rows | pages | one core s | MB | first byte s | all cores s | MB | first byte s |" \
    "ReportLab s | ReportLab MB | floor s | ReportLab / ours, one core | ReportLab / ours, all cores |" \
    "ours / floor, one core | first byte / wall, one core |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for line in "${rows_table[@]}"; do
    echo "$line" | awk '{
        printf "| %d | %d | %.3f | %.1f | %.3f | %.3f | %.1f | %.3f | %.2f | %.1f | %.3f | %.1f | %.1f | %.2f | %.2f |\n",
            $1, $2, $3, $4 / 1024, $5, $6, $7 / 1024, $8, $9, $10 / 1024, $11,
            ($3 > 0 ? $9 / $3 : 0), ($6 > 0 ? $9 / $6 : 0), ($11 > 0 ? $3 / $11 : 0),
            ($3 > 0 ? $5 / $3 : 0)
    }'
done
echo
echo "Start-up, one row to the PDF printer, not pinned: median $(median "$startup" 1 |
    awk '{printf "%.1f", $1 * 1000}') ms wall, $(median "$startup" 2 |
    awk '{printf "%.1f", $1 / 1024}') MB, of $startup_runs runs; $loaded shared objects loaded"
