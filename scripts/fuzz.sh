#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) and runs each for
# a given time, two at a time at most.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]     default: 600 s, every target
# Environment: FUZZ_BUILD_DIR (default /tmp/build-fuzz), FUZZ_JOBS (default 2).
# New inputs go to $FUZZ_BUILD_DIR/work/<target> (the seed corpus in fuzz/corpus/
# is only read); crashing inputs are saved under fuzz/findings/<target>/. Each run's
# log is $FUZZ_BUILD_DIR/logs/<target>.log; its last lines give the execution count.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
all_targets=(reply_fuzzer pwd_fuzzer listing_fuzzer session_fuzzer netrc_fuzzer rename_log_fuzzer
             html_rewrite_fuzzer page_load_fuzzer link_scan_fuzzer link_resolve_fuzzer)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
build=${FUZZ_BUILD_DIR:-/tmp/build-fuzz}
jobs=${FUZZ_JOBS:-2}

cmake -S . -B "$build" -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]}"

run_one() {
  local target=$1
  local work="$build/work/$target" findings="$PWD/fuzz/findings/$target"
  local max_len=8192
  # Reply lines reach past the 16384-byte limit only in longer inputs.
  [ "$target" = reply_fuzzer ] && max_len=20000
  mkdir -p "$work" "$findings" "$build/logs"
  local status=0
  "$build/fuzz/$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    >"$build/logs/$target.log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || echo "?")
  echo "$target: exit $status, $runs executions in ${seconds}s"
  return $status
}

failed=0
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
rmdir fuzz/findings/* 2>/dev/null || true
rmdir fuzz/findings 2>/dev/null || true
exit $failed
