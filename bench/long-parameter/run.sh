#!/usr/bin/env bash
# Whole-process benchmark of a long report parameter: quorprint printing the
# position sample (samples/position) to the built-in PDF printer with its
# parameter NO of MB megabytes, for each size given.
#
#   bench/long-parameter/run.sh [MB...]      default 10 50 100
#
# The parameter prints as one right-justified, untruncated text, so nearly
# all of it lies off the paper. Each size runs QRP_BENCH_RUNS times (default
# 3), not pinned; each run must leave one PDF of one page that pdfinfo
# reads. The result is a Markdown table of medians (wall seconds, peak MB,
# peak bytes a byte of the parameter beyond the run without it) on stdout,
# with the load average before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/release
quorprint=$build/tools/quorprint/quorprint
measure=$build/bench/reference/qrp_bench_measure
sample=$root/samples/position
runs=${QRP_BENCH_RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 50 100)

fail() {
    echo "run.sh: $*" >&2
    exit 1
}
for tool in "$quorprint" "$measure"; do
    [ -x "$tool" ] || fail "no $tool: run scripts/setup.sh release first"
done
command -v pdfinfo >/dev/null || fail "no pdfinfo: run scripts/setup.sh release first"
for n in "${sizes[@]}"; do
    if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -eq 0 ]; then fail "not a size in MB: $n"; fi
done
if ! [[ $runs =~ ^[0-9]+$ ]] || [ "$runs" -eq 0 ]; then fail "QRP_BENCH_RUNS is not a count: $runs"; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qrp-param-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median of column $2 of file $1.
median() {
    sort -g -k "$2,$2" "$1" | awk -v c="$2" '{v[NR] = $c}
        END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# print_once RESULTS PARAMS: one print into an empty $work/out; appends
# "seconds kilobytes" to RESULTS.
print_once() {
    local results=$1 params=$2
    rm -rf "$work/out"
    mkdir "$work/out"
    if ! "$measure" "$work/out" -- env QRP_PRINTERS=pdf QRP_PDF_DIR="$work/out" \
        "$quorprint" print --quiet --template "$root/samples/blank.rav" \
        --config "$sample/report.xml" --settings "$sample/settings.xml" \
        --params "$params" --picture "Logo=$sample/logo.png" \
        >"$work/measured" 2>"$work/log"; then
        cat "$work/log" >&2
        fail "failed: print with $params"
    fi
    tail -n 1 "$work/measured" | awk '{print $1, $2}' >>"$results"
    local pdfs
    pdfs=$(find "$work/out" -name '*.pdf' | wc -l)
    [ "$pdfs" -eq 1 ] || fail "$pdfs PDFs written, not one"
    pdfinfo "$work/out"/*.pdf | grep -q '^Pages: *1$' || fail "the PDF is not one page"
}

# params FILE MB: the sample's parameters with NO of MB megabytes.
params() {
    {
        printf 'NO=SH-'
        head -c $(($2 * 1000000)) /dev/zero | tr '\0' '7'
        printf '\n'
        grep -v '^NO=' "$sample/params.txt"
    } >"$1"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/base"
for ((r = 0; r < runs; ++r)); do print_once "$work/base" "$sample/params.txt"; done
base_kb=$(median "$work/base" 2)
table=()
for n in "${sizes[@]}"; do
    params "$work/params.txt" "$n"
    : >"$work/results"
    for ((r = 0; r < runs; ++r)); do print_once "$work/results" "$work/params.txt"; done
    s=$(median "$work/results" 1)
    kb=$(median "$work/results" 2)
    table+=("$(awk -v n="$n" -v s="$s" -v kb="$kb" -v base="$base_kb" 'BEGIN {
        printf "| %d | %.2f | %.1f | %.2f |", n, s, kb / 1024, (kb - base) * 1024 / (n * 1000000)}')")
    rm -f "$work/params.txt"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "$(nproc) cores, load average $load_before before, $load_after after; medians of $runs runs;"
echo "without the long parameter: $(awk -v kb="$base_kb" 'BEGIN {printf "%.1f", kb / 1024}') MB"
echo
echo "| parameter MB | s | peak MB | bytes a byte |"
echo "|---:|---:|---:|---:|"
printf '%s\n' "${table[@]}"
