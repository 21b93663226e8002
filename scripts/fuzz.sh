#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds each, seeded from fuzz/corpus/<name>,
# PARALLEL targets at a time (each is one process on one core).
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS [PARALLEL]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-15}
parallel=${3:-1}

fuzz_one()
{
  local bin=$1 name work
  name=$(basename "$bin"); name=${name#fuzz_}
  work=$(mktemp -d)
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "fuzz $name: ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=1048576 \
    -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1 || {
      tail -40 "$work/log"; echo "fuzz $name found a fault (inputs in $work)"; return 1; }
  rm -rf "$work"
}

pids=()
for bin in "$build"/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.2; done
  fuzz_one "$bin" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"
