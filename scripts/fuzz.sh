#!/usr/bin/env bash
# Runs one libFuzzer target for a while with clang-14, ASan and UBSan; the library itself is built
# with fuzzer coverage too, so the fuzzer sees into it. New inputs go to a scratch copy of the
# corpus; copy the ones worth keeping into fuzz/<area>/corpus by hand.
#   scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh fuzz_reader 600
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-600}
bash scripts/install-deps.sh --tests
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DTALLYBROOK_FUZZ=ON -DTALLYBROOK_TESTS=OFF \
  -DTALLYBROOK_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build build-fuzz -j "${TALLYBROOK_JOBS:-$(nproc)}" --target "$target"  # TALLYBROOK_JOBS caps the jobs
binary=$(find build-fuzz/fuzz -type f -name "$target" -perm -u+x | head -n 1)
corpus=$(dirname "$(grep -rl "NAME $target" fuzz/*/CMakeLists.txt | head -n 1)")/corpus
scratch=$(mktemp -d)
cp -r "$corpus"/. "$scratch"/
"$binary" -max_total_time="$seconds" -print_final_stats=1 "$scratch"
echo "corpus grown in $scratch"
