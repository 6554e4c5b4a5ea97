#!/usr/bin/env bash
# The main job: builds the library and runs the bundled host program against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target Tallybrook host_info
./build/examples/host_info ./build/libTallybrook.so
