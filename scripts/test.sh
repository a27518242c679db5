#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in two configurations:
# a plain build, and one with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
status=0
run_config() {
  local dir=$1; shift
  echo "=== $dir ==="
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
}

run_config build "-DCMAKE_BUILD_TYPE=RelWithDebInfo"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_config build-asan "-DCMAKE_BUILD_TYPE=Debug" "-DTAMRELO_SANITIZE=ON" "-DTAMRELO_BENCH=OFF"
exit $status
