#!/usr/bin/env bash
# Installs what is missing, builds the project and runs every test: first the normal
# build, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/test.sh              everything
#   scripts/test.sh --quick      normal build only
# Extra arguments after -- go to ctest (for example: -- -R Walk).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: $0 [--quick] [-- ctest args]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/install-deps.sh
jobs=$(nproc)

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}")
}

build_and_test build
if [ "$quick" -eq 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  build_and_test build-asan -DSANITIZE=ON
fi
