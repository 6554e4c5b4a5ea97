#!/usr/bin/env bash
# Builds the library and runs every test. With --sanitize the same suite runs in an ASan+UBSan
# build. Installs the Debian packages it needs first.
#   scripts/test.sh [--sanitize] [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
build=build
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build=build-asan
  shift
fi

bash scripts/install-deps.sh --tests
jobs=${TALLYBROOK_JOBS:-$(nproc)}  # TALLYBROOK_JOBS caps the parallel build and test jobs
cmake -S . -B "$build" -G Ninja -DTALLYBROOK_SANITIZE=$sanitize -DTALLYBROOK_TESTS=ON -DTALLYBROOK_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
