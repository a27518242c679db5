#!/usr/bin/env bash
# Installs what the console needs to build and test, from Debian's packages, and the
# packages named as arguments.
# Idempotent: installs only what is missing, and asks apt nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libfftw3-dev
  libedf-dev libbenchmark-dev
  # The windows are laid out for Arial; Liberation Sans has its metrics. The window tests
  # draw with it and look at the pixels, as users see them.
  fonts-liberation
  # The tests run in TZ=Europe/Berlin: its rules, summer time included, come from here.
  tzdata
)
# Callers may name more packages (scripts/run.sh adds what running the console needs).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
