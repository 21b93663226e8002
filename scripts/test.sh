#!/usr/bin/env bash
# Builds everything and runs every check: the sanitizer build of the core tests, short fuzz runs,
# then the full test suite of the Release build (its summary is the last thing printed).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/build.sh

# Core libraries under AddressSanitizer and UndefinedBehaviorSanitizer (no windows).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_SANITIZE=address,undefined \
  -DCV_BUILD_UI=OFF -DCV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -E 'Slow|NoSan' -j "$jobs" --output-on-failure --timeout 600

# Tests whose suite name contains "Threads" run again under ThreadSanitizer.
if grep -lsq 'TEST[_F]*( *[A-Za-z]*Threads' tests/*/*.cpp tests/*/*/*.cpp; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_SANITIZE=thread \
    -DCV_BUILD_UI=OFF -DCV_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R Threads -E 'Slow|NoSan' -j "$jobs" --output-on-failure --timeout 600
fi

# Readers of outside files under libFuzzer, briefly, when clang is there.
if command -v clang++ >/dev/null && ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_FUZZ=ON \
    -DCV_BUILD_UI=OFF -DCV_BUILD_TESTS=OFF -DCV_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/fuzz.sh build-fuzz "${CV_FUZZ_SECONDS:-15}"
fi

ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900
