#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in two configurations:
# a plain build, and one with AddressSanitizer and UndefinedBehaviorSanitizer; then
# builds the fuzz targets with clang (a third configuration) and replays their seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its runtime libraries build the fuzz targets; llvm's symbolizer names the
# functions in a sanitizer's report. The FAT, exFAT and NTFS drivers in user space and
# the tools that make their file systems are what the output-folder tests mount (where the
# machine lets them).
bash scripts/install-deps.sh clang libclang-rt-dev llvm fuse3 fusefat exfat-fuse ntfs-3g dosfstools exfatprogs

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
CC=clang CXX=clang++ run_config build-fuzz "-DCMAKE_BUILD_TYPE=RelWithDebInfo" "-DTAMRELO_FUZZ=ON"
exit $status
