#!/usr/bin/env bash
# Builds everything and runs every check: the full test suite of the Release build, the core tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, short fuzz runs of every reader, and the
# thread tests under ThreadSanitizer. Ends with one line per stage: what ran, how long it took.
#
# A test that fails fails the run; only the tests against a JACK server get a second try (see
# jack_tests). The three builds run one after the other (each uses every core); once the sanitizer
# builds are done, their test stages run beside the Release tests, each stage's output in
# build-logs/<stage>.log, shown in full when it failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"
exec 3>&2 # the console, for the stage timings

started=$SECONDS
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
summary=()
failed=()

# What a stage's log says it ran: the tests ctest counted, the targets fuzzed, the steps built.
stage_count()
{
  local log=$1 line
  if grep -qE '[0-9]+ tests? failed out of [0-9]+' "$log"; then
    # A stage may run ctest more than once: the counts add up.
    grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" |
      sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' |
      awk '{ f += $1; t += $2 } END { printf "%d tests, %d failed\n", t, f }'
  elif line=$(grep -cE '^fuzz [^ ]+: ' "$log"); [ "$line" -gt 0 ]; then
    echo "$line targets"
  elif line=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$log" | tail -1); then
    echo "${line//[\[\]]/} steps" | sed -E 's|^[0-9]+/||'
  else
    echo "-"
  fi
}

# run_stage NAME COMMAND...: runs the command with its output both on the console and in the
# stage's log; notes wall and processor time.
run_stage()
{
  local name=$1
  shift
  local log="$logs/$name.log" times="$logs/$name.times" rc=0
  local t0=$SECONDS
  echo "== $name" >&3
  { TIMEFORMAT='%U %S'; time { "$@" 2>&1 | tee "$log"; } 2>&3; } 2>"$times" || rc=$?
  note_stage "$name" "$rc" $((SECONDS - t0))
  return "$rc"
}

# start_stage NAME COMMAND...: the same in the background, its output only in the stage's log.
start_stage()
{
  local name=$1
  shift
  (
    local log="$logs/$name.log" times="$logs/$name.times" rc=0 t0=$SECONDS
    { TIMEFORMAT='%U %S'; time { "$@" >"$log" 2>&1; }; } 2>"$times" || rc=$?
    echo "$rc $((SECONDS - t0))" >"$logs/$name.done"
  ) &
  echo "== $name started (output in build-logs/$name.log)" >&3
}

# wait_stages NAME...: waits for background stages and notes them; a failed one shows its log.
wait_stages()
{
  local name rc secs ok=0
  wait
  for name in "$@"; do
    read -r rc secs <"$logs/$name.done"
    note_stage "$name" "$rc" "$secs"
    if [ "$rc" -ne 0 ]; then
      echo "== $name failed; its output:" >&3
      cat "$logs/$name.log" >&3
      ok=1
    fi
  done
  return "$ok"
}

note_stage()
{
  local name=$1 rc=$2 secs=$3 cpu=0 user sys
  if read -r user sys <"$logs/$name.times" 2>/dev/null; then
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", u + s }')
  fi
  local result=ok
  [ "$rc" -eq 0 ] || { result="FAILED"; failed+=("$name"); }
  summary+=("$(printf '%-16s %-26s %6ss %7ss  %s' "$name" "$(stage_count "$logs/$name.log")" "$secs" "$cpu" "$result")")
}

print_summary()
{
  {
    echo
    echo "Stages ($jobs cores; load $load_at_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end;" \
      "ccache $(ccache_state)):"
    printf '%-16s %-26s %7s %8s\n' stage "what ran" wall cpu
    printf '%s\n' "${summary[@]}"
    printf '%-16s %-26s %6ss\n' total "" $((SECONDS - started))
    if [ ${#failed[@]} -gt 0 ]; then echo "FAILED: ${failed[*]}"; else echo "All checks passed."; fi
  } >&3
}
trap print_summary EXIT

ccache_state()
{
  if ! command -v ccache >/dev/null; then echo "not installed"
  elif [ "${CCACHE_DISABLE:-}" != "" ]; then echo "disabled"
  else echo "on"; fi
}

build_release()
{
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$jobs"
}

# One clang build serves the sanitizer run of the core tests and the fuzz targets.
# -O1 with line tables keeps compile times and test times both short.
build_asan()
{
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DCV_SANITIZE=address,undefined -DCV_FUZZ=ON \
    -DCV_BUILD_UI=OFF -DCV_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
}

# Suites whose name contains "Threads" run again under ThreadSanitizer; only their programs are built.
thread_tests=$(grep -lE 'TEST(_F)?\( *[A-Za-z]*Threads' tests/*/*.cpp tests/*/*/*.cpp 2>/dev/null || true)
thread_targets=()
for f in $thread_tests; do
  d=$(dirname "${f#tests/}")
  thread_targets+=("test_${d//\//_}")
done
mapfile -t thread_targets < <(printf '%s\n' "${thread_targets[@]}" | sort -u | sed '/^$/d')
build_tsan()
{
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DCV_SANITIZE=thread -DCV_BUILD_UI=OFF -DCV_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target "${thread_targets[@]}"
}

# Tests against a private JACK server, whose dummy driver runs on the clock: on a machine loaded by
# the other stages a client can miss the server's cycles and lose what it sent in them. These
# alone get a second try; every other test that fails fails the run.
jack_tests='^(MidiPorts|FollowerJack[A-Za-z]*|LivePorts|AsioJack|LiveJack)\.'

tests_asan()
{
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
  local rc=0
  ctest --test-dir build-asan -E "Slow|NoSan|$jack_tests" -j "$1" --output-on-failure --timeout 900 || rc=1
  ctest --test-dir build-asan -R "$jack_tests" -E 'Slow|NoSan' --repeat until-pass:2 --output-on-failure \
    --timeout 900 || rc=1
  return "$rc"
}

tests_tsan()
{
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R Threads -E 'Slow|NoSan' -j "$1" \
    --output-on-failure --timeout 900
}

tests_release()
{
  local rc=0
  ctest --test-dir build -E "$jack_tests" -j "$1" --output-on-failure --timeout 900 || rc=1
  ctest --test-dir build -R "$jack_tests" --repeat until-pass:2 --output-on-failure --timeout 900 || rc=1
  return "$rc"
}

run_stage packages scripts/deps.sh
run_stage build-release build_release
run_stage build-asan build_asan
[ ${#thread_targets[@]} -eq 0 ] || run_stage build-tsan build_tsan

# The test stages run side by side: most tests wait on a paced device, a JACK server, a child
# process or a timer far more than they compute (the Release suite alone keeps fewer than two cores
# busy), so the cores are shared out by what each stage computes: the Release and sanitizer suites
# as many tests as cores, the fuzz runs (one busy process per target) half the cores.
half=$((jobs / 2 > 0 ? jobs / 2 : 1))
stages=(tests-release tests-asan fuzz)
start_stage tests-release tests_release "$jobs"
start_stage tests-asan tests_asan "$jobs"
start_stage fuzz scripts/fuzz.sh build-asan "${CV_FUZZ_SECONDS:-15}" "$half"
if [ ${#thread_targets[@]} -gt 0 ]; then
  stages+=(tests-tsan)
  start_stage tests-tsan tests_tsan "$half"
fi
wait_stages "${stages[@]}"
