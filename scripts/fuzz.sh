#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds each, seeded from fuzz/corpus/<name>.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-15}
for bin in "$build"/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin"); name=${name#fuzz_}
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "fuzz $name: ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=1048576 \
    -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1 || {
      tail -40 "$work/log"; echo "fuzz $name found a fault (inputs in $work)"; exit 1; }
  rm -rf "$work"
done
