#!/usr/bin/env bash
# Installs what is missing, builds the console and starts it.
#   bash scripts/run.sh               on a desktop (with a running display server)
#   bash scripts/run.sh --xvfb        in a virtual X display (xvfb-run), e.g. over ssh
#   bash scripts/run.sh --offscreen   with no display at all (nothing is drawn on screen)
#   ... --emulator                    against the emulated controller instead of a real one
# The console runs in build/run/: its configuration file yrvc_cfg.txt is written there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=display
emulator=0
for arg in "$@"; do
  case "$arg" in
    --xvfb) mode=xvfb ;;
    --offscreen) mode=offscreen ;;
    --emulator) emulator=1 ;;
    *) echo "usage: $0 [--xvfb|--offscreen] [--emulator]" >&2; exit 2 ;;
  esac
done

extra=()
[ "$mode" = xvfb ] && extra+=(xvfb xauth)
bash scripts/install-deps.sh "${extra[@]}"

cmake -S . -B build -G Ninja
cmake --build build --target tamrelo tamrelo-emulator

# The windows look for their icon in images/ beside the working directory and above it.
run="$root/build/run"
mkdir -p "$run/images" "$root/build/images"
cp resources/images/yrv_ico.ico "$run/images/"
cp resources/images/yrv_ico.ico "$root/build/images/"

if [ "$emulator" = 1 ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  build/tests/tamrelo-emulator > "$fifo" &
  emulator_pid=$!
  trap 'kill "$emulator_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
  read -r port < "$fifo"
  export TAMRELO_COM_PORTS="$port"
  echo "Emulated controller on $port"
fi

cd "$run"
# Without a configuration file the console first asks for its terms to be accepted; on the
# virtual display nobody sees that question, and the console waits for it without a word.
if [ "$mode" = xvfb ] && [ ! -e yrvc_cfg.txt ]; then
  echo "First start: the console shows its terms dialog on the virtual display and waits there for an answer."
fi
case "$mode" in
  display) "$root/build/tamrelo" ;;
  xvfb) xvfb-run -a -s "-screen 0 1024x768x24" "$root/build/tamrelo" ;;
  offscreen) QT_QPA_PLATFORM=offscreen "$root/build/tamrelo" ;;
esac
