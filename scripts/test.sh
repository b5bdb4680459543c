#!/usr/bin/env bash
# Installs what is missing, builds the project and runs every test: first the normal
# build, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# namefold's walk and session tests (the parallel walk among them) under ThreadSanitizer,
# building only their target.
#   scripts/test.sh              everything
#   scripts/test.sh --quick      normal build only (no sanitizer builds)
#   scripts/test.sh --require-real
#                                tests that need root and private namespaces fail
#                                instead of skipping where they cannot run (the
#                                default when CI=true; .ci/run always asks for it)
# Extra arguments after -- go to ctest (for example: -- -R Walk).
# Ends with how many tests each build skipped and why.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --require-real) export SITECASE_REQUIRE_REAL_TESTS=1 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: $0 [--quick] [--require-real] [-- ctest args]" >&2; exit 2 ;;
  esac
  shift
done
if [ "${CI:-}" = true ] && [ -z "${SITECASE_REQUIRE_REAL_TESTS:-}" ]; then
  export SITECASE_REQUIRE_REAL_TESTS=1
fi

bash scripts/install-deps.sh
jobs=$(nproc)
summary=$(mktemp)
counts=$(mktemp)
print_summary() {
  echo
  echo "== Test summary"
  if [ "${SITECASE_REQUIRE_REAL_TESTS:-}" = 1 ]; then
    echo "Tests that need root and private namespaces were required (SITECASE_REQUIRE_REAL_TESTS=1)."
  else
    echo "Tests that need root and private namespaces skip where they cannot run" \
         "(scripts/test.sh --require-real makes them fail instead)."
  fi
  cat "$summary"
  local passed=0 failed=0 p f
  while read -r p f; do
    passed=$((passed + p))
    failed=$((failed + f))
  done <"$counts"
  rm -f "$summary" "$counts"
  echo "tests: $passed passed, $failed failed"
}
trap print_summary EXIT

# "passed failed" from ctest's closing line ("97% tests passed, 3 tests failed out of 100").
count_results() {
  sed -n -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\2 \1/p' "$1" |
    tail -n 1 | while read -r total failed; do echo "$((total - failed)) $failed"; done
}

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  run_tests "$dir"
}

# The ThreadSanitizer build: namefold_test alone, and only its tests.
thread_sanitized_walk_tests() {
  local dir=build-tsan suites
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE_THREAD=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target namefold_test
  suites=$("$dir/namefold/namefold_test" --gtest_list_tests |
             sed -n -E 's/^([A-Za-z0-9_]+)\.$/\1/p' | paste -sd '|')
  run_tests "$dir" -R "^($suites)\\."
}

# Runs the build's tests (those matching the extra ctest arguments given).
run_tests() {
  local dir=$1; shift
  local status=0
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "$jobs" \
     --timeout 600 "$@" "${ctest_args[@]}" </dev/null) 2>&1 | tee "$dir/ctest-console.txt" ||
    status=$?
  python3 scripts/skipped_tests.py "$dir/ctest-console.txt" "$dir" >>"$summary"
  count_results "$dir/ctest-console.txt" >>"$counts"
  if [ "$status" -ne 0 ]; then
    echo "$dir: tests FAILED (ctest exit $status)" >>"$summary"
    exit "$status"
  fi
}

build_and_test build
if [ "$quick" -eq 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  build_and_test build-asan -DSANITIZE=ON
  unset ASAN_OPTIONS UBSAN_OPTIONS
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  thread_sanitized_walk_tests
fi
