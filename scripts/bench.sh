#!/usr/bin/env bash
# Builds the benchmark programs in the Release build (build/, the library as it ships and as
# scripts/test.sh tests it; warnings are errors there too)
# and runs them; each prints its cases' median, p99 and max and the ratios it is judged by.
#   scripts/bench.sh [payment] [link] [journal] [expiry] [trim] [reader] [mask] [draw] [frame]     (none named: all of them)
# The machine's other load shows in the figures: run when it is quiet, and more than once.
# With --build-only it builds them (the Release build, warnings as errors) and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A programs=(
  [payment]=payment_bench
  [link]=link_bench
  [journal]=store_journal_bench
  [expiry]=store_expiry_bench
  [trim]=store_trim_bench
  [reader]=bench_casp_reader
  [mask]=bench_card_mask
  [draw]=ui_draw_bench
  [frame]=selection_frame_bench
)
declare -A folders=(
  [payment]=bench/payment
  [link]=bench/link
  [journal]=bench/store
  [expiry]=bench/store
  [trim]=bench/store
  [reader]=bench/reader
  [mask]=bench/mask
  [draw]=bench/ui
  [frame]=bench/ui
)
build_only=false
if [ "${1:-}" = "--build-only" ]; then
  build_only=true
  shift
fi
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(payment link journal expiry trim reader mask draw frame)
targets=()
for name in "${names[@]}"; do
  [ -n "${programs[$name]:-}" ] || { echo "unknown benchmark: $name" >&2; exit 2; }
  targets+=("${programs[$name]}")
done

bash scripts/install-deps.sh --tests  # Google Benchmark comes with the test packages
jobs=${TALLYBROOK_JOBS:-$(nproc)}  # TALLYBROOK_JOBS caps the parallel build jobs
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYBROOK_BENCH=ON >/dev/null
cmake --build build -j "$jobs" --target "${targets[@]}"
$build_only && exit 0

for name in "${names[@]}"; do
  echo "== $name"
  # The Google Benchmark runs come first; the interleaved run after them is the judged figure.
  "build/${folders[$name]}/${programs[$name]}" --benchmark_min_time=0.2
done
