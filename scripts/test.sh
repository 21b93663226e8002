#!/usr/bin/env bash
# Builds everything and runs every check: the core tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, short fuzz runs of every reader, the thread tests under
# ThreadSanitizer, then the full test suite of the Release build (its summary is printed last).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Tests that play against a live JACK server or the clock may miss a deadline on a crowded
# machine; a failed test runs once more, and a fault that repeats still fails the run.
retry="--repeat until-pass:2"
scripts/build.sh

# One clang build serves the sanitizer run of the core tests and the fuzz targets.
# -O1 with line tables keeps compile times and test times both short.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
  -DCV_SANITIZE=address,undefined -DCV_FUZZ=ON -DCV_BUILD_UI=OFF -DCV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  ctest --test-dir build-asan -E 'Slow|NoSan' -j "$jobs" $retry --output-on-failure --timeout 900
scripts/fuzz.sh build-asan "${CV_FUZZ_SECONDS:-15}"

# Suites whose name contains "Threads" run again under ThreadSanitizer; only their programs are built.
thread_tests=$(grep -lE 'TEST(_F)?\( *[A-Za-z]*Threads' tests/*/*.cpp tests/*/*/*.cpp 2>/dev/null || true)
if [ -n "$thread_tests" ]; then
  targets=$(for f in $thread_tests; do d=$(dirname "${f#tests/}"); echo "test_${d//\//_}"; done | sort -u)
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DCV_SANITIZE=thread \
    -DCV_BUILD_UI=OFF -DCV_BUILD_BENCH=OFF >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$jobs" --target $targets
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R Threads -E 'Slow|NoSan' -j "$jobs" $retry \
    --output-on-failure --timeout 900
fi

ctest --test-dir build -j "$jobs" $retry --output-on-failure --timeout 900
