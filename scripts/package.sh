#!/usr/bin/env bash
# Makes the two Debian packages, libtallybrook1 (the library) and libtallybrook-dev (what a
# register's developer builds with), from a Release build installed under /usr, into
# build-package/packages/ (cmake/Packaging.cmake says what each holds). Installs the Debian
# packages it needs first.
#   scripts/package.sh [--build DIR] [--output DIR]
#     --build DIR   pack this already configured build as it stands instead (the tests do)
#     --output DIR  write the packages there
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
jobs=${TALLYBROOK_JOBS:-$(nproc)}  # TALLYBROOK_JOBS caps the parallel build jobs
if [ -z "$build" ]; then
  build=build-package
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTALLYBROOK_TESTS=OFF -DTALLYBROOK_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target Tallybrook
output=${output:-$build/packages}
mkdir -p "$output"
output=$(realpath "$output")
# cpack installs each component into a staging folder under the output folder, strips the
# library, runs dpkg-shlibdeps on it and writes the .deb files.
(cd "$build" && cpack -G DEB -B "$output" >"$output/cpack.log") || { cat "$output/cpack.log" >&2; exit 1; }
rm -rf "$output/_CPack_Packages" "$output/cpack.log"
ls "$output"/*.deb
