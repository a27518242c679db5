#!/usr/bin/env bash
# Replays a fuzz target's seed corpus: every input runs once, nothing is mutated and
# nothing is written into the corpus.
#   tests/fuzz/replay.sh <fuzz target binary> <corpus directory>
set -euo pipefail
target=$1
corpus=$2
shopt -s nullglob
inputs=("$corpus"/*)
if [ ${#inputs[@]} -eq 0 ]; then
  echo "no seeds in $corpus" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$target" -artifact_prefix="$scratch/" "${inputs[@]}"
