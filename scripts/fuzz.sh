#!/usr/bin/env bash
# Runs one fuzz target for a while to grow its corpus.
#   bash scripts/fuzz.sh <target> [seconds] [--keep]
#   bash scripts/fuzz.sh --list
# <target> is the name of a tests/fuzz/fuzz_<target>.cpp (ucframe, uclink, rawfile, ...).
# The run starts from the target's seeds (tests/fuzz/corpus/fuzz_<target>/) and from what
# earlier runs found (build-fuzz/corpus/fuzz_<target>/, where new inputs go). An input
# that crashes the target or breaks one of its checks is saved in
# build-fuzz/findings/fuzz_<target>/ and ends the run; replay it with
#   build-fuzz/tests/fuzz/fuzz_<target> <input>
# With --keep, the inputs of the run that reach code the seeds do not are merged into
# tests/fuzz/corpus/fuzz_<target>/ for committing (the seeds are replayed by every test
# run: keep them few and small).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() { echo "usage: $0 <target> [seconds] [--keep] | --list" >&2; exit 2; }
targets() { ls tests/fuzz/fuzz_*.cpp | sed 's|.*/fuzz_||; s|\.cpp$||'; }

[ $# -ge 1 ] || usage
if [ "$1" = --list ]; then
  targets
  exit 0
fi
target=$1; shift
seconds=300
keep=0
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    ''|*[!0-9]*) usage ;;
    *) seconds=$arg ;;
  esac
done
targets | grep -qx "$target" || { echo "no fuzz target '$target'; targets: $(targets | tr '\n' ' ')" >&2; exit 2; }

bash scripts/install-deps.sh clang libclang-rt-dev llvm
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRELO_FUZZ=ON
fi
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target "fuzz_$target"

seeds="$root/tests/fuzz/corpus/fuzz_$target"
work="$root/build-fuzz/corpus/fuzz_$target"
findings="$root/build-fuzz/findings/fuzz_$target"
mkdir -p "$seeds" "$work" "$findings"
# The environment of the test runs: the targets' times are local times of this zone.
export TZ=Europe/Berlin LC_ALL=C.UTF-8 TAMRELO_COM_PORTS=/nonexistent/tamrelo-test-port
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
# Inputs slower than -timeout seconds or needing more than -rss_limit_mb count as findings:
# nothing a reader is given may make it hang or exhaust the memory.
"$root/build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$seeds" || status=$?

if [ "$keep" = 1 ]; then
  "$root/build-fuzz/tests/fuzz/fuzz_$target" -merge=1 "$seeds" "$work"
fi
if [ "$status" != 0 ]; then
  echo "fuzz_$target found an input it fails on: see $findings/" >&2
fi
exit $status
