#!/usr/bin/env bash
# Whole-process benchmark of the reference list report: quorprint printing
# report.xml to the built-in PDF printer, on one core and on all cores,
# beside the same report drawn with ReportLab and beside the direct floor
# (the bare pages written straight from the CSV), at each row count given
# (default 1000 100000 1000000).
#
#   bench/reference/run.sh [ROWS...]
#
# Every run is one process from start to exit. quorprint runs on one core
# (pinned to QRP_BENCH_CPU, default 0), on 2, 4 and 8 cores (pinned to as
# many CPUs from QRP_BENCH_CPU on; QRP_BENCH_CORES lists the counts, default
# "1 2 4 8 all") and on all cores (not pinned); ReportLab and the floor on
# one core. Each command runs QRP_BENCH_RUNS times (default 3), ReportLab
# QRP_BENCH_PEER_RUNS times (default the same). qrp_bench_measure gives the
# wall time, the peak resident memory, the time to the first output byte
# and the processor time. Each of our PDFs is checked with pdfinfo, the
# last one of every size also with qpdf --check (QRP_BENCH_QPDF=0 skips
# that). The result is two Markdown tables of medians on stdout (ours by
# core count; ReportLab and the floor), then the start-up figure: a one-row
# report, QRP_BENCH_STARTUP_RUNS times (default 11), not pinned, with the
# count of shared libraries the process loads.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/release
quorprint=$build/tools/quorprint/quorprint
measure=$build/bench/reference/qrp_bench_measure
floor=$build/bench/reference/qrp_direct_floor
startup_floor=$build/bench/reference/qrp_startup_floor
python=/usr/bin/python3  # Debian's, which has python3-reportlab
runs=${QRP_BENCH_RUNS:-3}
peer_runs=${QRP_BENCH_PEER_RUNS:-$runs}
cpu=${QRP_BENCH_CPU:-0}
read -r -a cores <<<"${QRP_BENCH_CORES:-1 2 4 8 all}"
qpdf_check=${QRP_BENCH_QPDF:-1}
startup_runs=${QRP_BENCH_STARTUP_RUNS:-11}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000 1000000)

fail() {
    echo "run.sh: $*" >&2
    exit 1
}
for tool in "$quorprint" "$measure" "$floor" "$startup_floor"; do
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
if ! [[ $peer_runs =~ ^[0-9]+$ ]]; then fail "QRP_BENCH_PEER_RUNS is not a count: $peer_runs"; fi
for c in "${cores[@]}"; do
    if [ "$c" != all ] && { ! [[ $c =~ ^[0-9]+$ ]] || [ "$c" -eq 0 ] ||
        [ $((cpu + c)) -gt "$(nproc)" ]; }; then
        fail "QRP_BENCH_CORES: not a core count from CPU $cpu on: $c"
    fi
done
if ! [[ $startup_runs =~ ^[0-9]+$ ]] || [ "$startup_runs" -eq 0 ]; then
    fail "QRP_BENCH_STARTUP_RUNS is not a count: $startup_runs"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure RESULTS OUTDIR PIN COMMAND...: one run; appends "seconds kilobytes
# first-byte-seconds cpu-seconds" to RESULTS. OUTDIR is emptied first; the
# first byte is the first byte of any file in it. PIN is a CPU list for
# taskset or "all".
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

# The CPUs of a core count: as many from QRP_BENCH_CPU on, or all.
pin_of() {
    if [ "$1" = all ]; then echo all; elif [ "$1" -eq 1 ]; then echo "$cpu"; else
        echo "$cpu-$((cpu + $1 - 1))"
    fi
}

rows_table=()
peer_table=()
for n in "${sizes[@]}"; do
    data=$work/rows-$n.csv
    "$python" "$here/make-data.py" "$n" "$data"
    peer=$work/peer-$n.txt bare=$work/floor-$n.txt
    : >"$peer"
    : >"$bare"
    for c in "${cores[@]}"; do : >"$work/ours-$n-$c.txt"; done
    peer_pages=""
    for ((i = 1; i <= runs; i++)); do
        echo "run.sh: $n rows, run $i of $runs" >&2
        for c in "${cores[@]}"; do
            ours "$work/ours-$n-$c.txt" "$(pin_of "$c")" "$data"
        done
        if [ "$i" -le "$peer_runs" ]; then
            measure "$peer" "$work/peer" "$cpu" "$python" "$here/reportlab_list.py" "$n" "$data" \
                "$work/peer/peer.pdf"
            peer_pages=$(pages_of "$work/peer/peer.pdf")
        fi
        measure "$bare" "$work/floor" "$cpu" "$floor" "$data" "$work/floor/floor.pdf"
    done
    [ -z "$peer_pages" ] || [ "$our_pages" = "$peer_pages" ] ||
        echo "run.sh: $n rows: quorprint printed $our_pages pages, ReportLab $peer_pages" >&2
    if [ "$qpdf_check" != 0 ]; then
        echo "run.sh: $n rows: qpdf --check" >&2
        qpdf --check "$our_pdf" >"$work/qpdf" 2>&1 || {
            head -20 "$work/qpdf" >&2
            fail "$n rows: qpdf --check found errors"
        }
    fi
    one=$work/ours-$n-${cores[0]}.txt
    peer_s=0 peer_kb=0
    if [ -s "$peer" ]; then peer_s=$(median "$peer" 1) peer_kb=$(median "$peer" 2); fi
    floor_s=$(median "$bare" 1)
    for c in "${cores[@]}"; do
        f=$work/ours-$n-$c.txt
        rows_table+=("$n $our_pages $c $(median "$f" 1) $(median "$f" 4) $(median "$f" 2)\
 $(median "$f" 3) $(median "$one" 1) $(median "$one" 4) $peer_s $floor_s")
    done
    peer_table+=("$n $peer_s $peer_kb $floor_s $(median "$bare" 4)")
done

# Start-up: what a one-row report costs is mostly loading the process.
echo "run.sh: 1 row, $startup_runs runs" >&2
"$python" "$here/make-data.py" 1 "$work/rows-1.csv"
startup=$work/startup.txt startup_bare=$work/startup-floor.txt
: >"$startup"
: >"$startup_bare"
for ((i = 1; i <= startup_runs; i++)); do
    ours "$startup" all "$work/rows-1.csv"
    measure "$startup_bare" "$work/floor" all "$startup_floor" "$root/data/fonts/fonts.conf" \
        "$work/floor/floor.pdf"
done
# The objects the dynamic loader maps for the request, the program included.
loaded=$(env LD_DEBUG=files TMPDIR="$work/out" QRP_PRINTERS=pdf QRP_PDF_DIR="$work/pdf"     "$quorprint" print --quiet --template "$here/blank.rav" --config "$here/report.xml"     --settings "$here/settings.xml" --data "$work/rows-1.csv" 2>&1 >/dev/null |
    grep -c 'generating link map' || true)

cpu_model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "$(date +%F), $(nproc) cores ($cpu_model), load average $(cut -d' ' -f1 /proc/loadavg)," \
    "cores from CPU $cpu on (all: not pinned), medians of $runs runs (ReportLab: $peer_runs)"
echo
echo "| rows | pages | cores | s | CPU s | MB | first byte s | one core / this |" \
    "CPU / one core's | ReportLab / ours | ours / floor | first byte / wall |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for line in "${rows_table[@]}"; do
    echo "$line" | awk '{
        printf "| %d | %d | %s | %.3f | %.3f | %.1f | %.3f | %.2f | %.2f | %s | %.2f | %.2f |\n",
            $1, $2, $3, $4, $5, $6 / 1024, $7, ($4 > 0 ? $8 / $4 : 0), ($9 > 0 ? $5 / $9 : 0),
            ($10 > 0 && $4 > 0 ? sprintf("%.1f", $10 / $4) : "-"), ($11 > 0 ? $4 / $11 : 0),
            ($4 > 0 ? $7 / $4 : 0)
    }'
done
echo
echo "| rows | ReportLab s | ReportLab MB | floor s | floor CPU s |"
echo "|---:|---:|---:|---:|---:|"
for line in "${peer_table[@]}"; do
    echo "$line" | awk '{
        printf "| %d | %s | %s | %.3f | %.3f |\n", $1, ($2 > 0 ? sprintf("%.2f", $2) : "-"),
            ($3 > 0 ? sprintf("%.1f", $3 / 1024) : "-"), $4, $5
    }'
done
echo
echo "Start-up, one row to the PDF printer, not pinned: median $(median "$startup" 1 |
    awk '{printf "%.1f", $1 * 1000}') ms wall, $(median "$startup" 2 |
    awk '{printf "%.1f", $1 / 1024}') MB, of $startup_runs runs; $loaded shared objects loaded;" \
    "the start-up floor (the same libraries, fontconfig set up the same way) $(median \
        "$startup_bare" 1 | awk '{printf "%.1f", $1 * 1000}') ms, ours / floor" \
    "$(awk -v a="$(median "$startup" 1)" -v b="$(median "$startup_bare" 1)" \
        'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
