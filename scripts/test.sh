#!/usr/bin/env bash
# Builds the library and runs every test. With --sanitize the same suite runs in an ASan+UBSan
# build; with --tsan the tests that start library threads (ctest label threads) run in a
# ThreadSanitizer build. Installs the Debian packages it needs first.
#   scripts/test.sh [--sanitize | --tsan] [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
tsan=OFF
build=build
build_type=Release  # the plain build is the library as it ships; scripts/bench.sh builds in it too
unity=OFF
selection=()
case "${1:-}" in
  --sanitize)
    sanitize=ON
    build=build-asan
    build_type=RelWithDebInfo
    unity=ON
    shift
    ;;
  --tsan)
    tsan=ON
    build=build-tsan
    build_type=RelWithDebInfo
    unity=ON
    selection=(-L threads)
    shift
    ;;
esac

bash scripts/install-deps.sh --tests
jobs=${TALLYBROOK_JOBS:-$(nproc)}  # TALLYBROOK_JOBS caps the parallel build jobs
# Installed under /usr, as the Debian packages are: the package test packs this build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$build_type -DTALLYBROOK_SANITIZE=$sanitize -DTALLYBROOK_TSAN=$tsan \
  -DTALLYBROOK_UNITY_LIBRARY=$unity -DTALLYBROOK_TESTS=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$jobs"

# This run's own loopback block (127.R.0.0/16), held while the run lasts, so that another checkout's
# tests running at the same time never bind the same addresses and ports (tests/support/loopback.h).
exec {loopback_claim}< <(exec python3 tests/support/claim_loopback.py)
read -r TALLYBROOK_TEST_LOOPBACK <&"$loopback_claim"
export TALLYBROOK_TEST_LOOPBACK

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cd "$build"
# Twice as many tests as build jobs at once: most of a test's time is spent waiting on a peer, a
# time-out or a child process (on two cores the suite keeps less than one busy at one test a core).
ctest --output-on-failure -j "$((jobs * 2))" --timeout 900 "${selection[@]}" "$@"
