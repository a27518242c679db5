#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in two configurations:
# a plain build, and one with AddressSanitizer and UndefinedBehaviorSanitizer; then
# builds the fuzz targets with clang (a third configuration) and replays their seeds.
#   bash scripts/test.sh            as above
#   bash scripts/test.sh --stress   the tests of each configuration run beside a load like
#                                   a busy machine's (stress-ng: four CPU hogs a core, four
#                                   memory and two I/O workers)
set -euo pipefail
cd "$(dirname "$0")/.."

stress=0
for arg in "$@"; do
  case "$arg" in
    --stress) stress=1 ;;
    *) echo "usage: $0 [--stress]" >&2; exit 2 ;;
  esac
done

# clang and its runtime libraries build the fuzz targets; llvm's symbolizer names the
# functions in a sanitizer's report. The desktop tests run the windows on a private X
# display (xvfb) under a window manager (openbox), and ask the X server what it shows
# (libxcb, with XTEST for the clicks). The FAT, exFAT and NTFS drivers in user space and
# the tools that make their file systems are what the output-folder tests mount (where the
# machine lets them). gdb takes the stacks of a test's fresh process that hangs, so that
# the failure says where.
extra=(clang libclang-rt-dev llvm xvfb openbox libxcb1-dev libxcb-xtest0-dev
       fuse3 fusefat exfat-fuse ntfs-3g dosfstools exfatprogs gdb)
[ "$stress" = 1 ] && extra+=(stress-ng)
bash scripts/install-deps.sh "${extra[@]}"

jobs=$(nproc)

# The load runs in a session of its own, so that it is stopped whole, on every way out of
# this script; its own time limit ends it should this script be killed outright.
load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    kill -TERM -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=
  fi
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_load() {
  [ "$stress" = 1 ] || return 0
  setsid stress-ng --cpu $((4 * jobs)) --vm 4 --vm-bytes 256M --io 2 --timeout 2h --quiet &
  load_pid=$!
}

status=0
run_config() {
  local dir=$1; shift
  echo "=== $dir ==="
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  start_load
  (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
  stop_load
}

run_config build "-DCMAKE_BUILD_TYPE=RelWithDebInfo"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_config build-asan "-DCMAKE_BUILD_TYPE=Debug" "-DTAMRELO_SANITIZE=ON" "-DTAMRELO_BENCH=OFF"
CC=clang CXX=clang++ run_config build-fuzz "-DCMAKE_BUILD_TYPE=RelWithDebInfo" "-DTAMRELO_FUZZ=ON"
exit $status
