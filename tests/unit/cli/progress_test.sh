#!/usr/bin/env bash
# quorprint export on a terminal (script gives it one): one updating line
# with the page being generated, pages per second and the pages written;
# --quiet silences it.
set -u
quorprint=$1 root=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
# 3000 rows: enough pages for the line to update.
{
  echo "CODE,AMOUNT,YEARSUM,NOTE"
  for i in $(seq 1 3000); do echo "A$i,$i.5,$i.5,第${i}笔"; done
} >"$work/rows.csv"
request=(export --template "$root/samples/blank.rav" --config "$root/samples/list/report.xml"
  --settings "$root/samples/list/settings.xml" --data "$work/rows.csv" --pdf "$work/out.pdf")
script -qec "$(printf '%q ' "$quorprint" "${request[@]}")" /dev/null >"$work/terminal.txt" 2>&1 ||
  { echo "FAIL: export on a terminal failed"; cat "$work/terminal.txt"; exit 1; }
line=$(tr '\r' '\n' <"$work/terminal.txt" | grep '已写入' | tail -1)
echo "last progress line: $line"
echo "$line" | grep -Eq '^正在生成第 [0-9]+ 页，每秒 [0-9]+ 页，已写入 ([0-9]+)/\1 页' ||
  { echo "FAIL: no final progress line with the pages written"; exit 1; }
script -qec "$(printf '%q ' "$quorprint" "${request[@]}" --quiet)" /dev/null >"$work/quiet.txt" 2>&1 ||
  { echo "FAIL: export --quiet failed"; exit 1; }
if grep -q '正在生成' "$work/quiet.txt"; then
  echo "FAIL: --quiet still shows progress"
  exit 1
fi
echo ok
