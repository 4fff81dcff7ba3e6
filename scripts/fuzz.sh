#!/usr/bin/env bash
# Builds the libFuzzer tree (clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer) and runs every fuzz target for SECONDS each (default 60), one
# after another. Each target grows a working corpus in build/fuzz/corpus/<target>
# from the seeds in tests/fuzz/corpus/<target>; crashes, hangs and memory
# blow-ups land in build/fuzz/findings/<target>/. Exits non-zero when any
# target found something. Not part of scripts/test.sh.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_config_builders fuzz_config_generate fuzz_printer_settings fuzz_config_exports
           fuzz_template fuzz_snapshot fuzz_csv fuzz_xlsx fuzz_dataset_api)
fi

tree=build/fuzz
if [ ! -f "$tree/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DQRP_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRP_SANITIZE=ON -DQRP_BUILD_BENCH=OFF
fi
ninja -C "$tree" -j "${QRP_FUZZ_JOBS:-8}" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

status=0
for target in "${targets[@]}"; do
  corpus="$tree/corpus/$target"
  findings="$tree/findings/$target"
  mkdir -p "$corpus" "$findings"
  dict=()
  case $target in
    fuzz_config_builders | fuzz_config_generate | fuzz_config_exports | fuzz_xlsx) dict=(-dict=tests/fuzz/config.dict) ;;
    fuzz_printer_settings) dict=(-dict=tests/fuzz/settings.dict) ;;
    fuzz_template) dict=(-dict=tests/fuzz/template.dict) ;;
  esac
  echo "== fuzz: $target for ${seconds}s"
  if ! "$tree/tests/fuzz/$target" "$corpus" "tests/fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$findings/" -print_final_stats=1 2>"$findings/log.txt"; then
    echo "fuzz: $target found a fault; see $findings/" >&2
    tail -n 40 "$findings/log.txt" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$findings/log.txt" || true
  fi
done
exit $status
