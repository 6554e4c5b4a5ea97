#!/usr/bin/env bash
# Installs the Debian packages that building the library and running the demo need, when any is
# missing; with --tests also those of the tests, fuzz targets and benchmarks; with --stress those
# and git, for scripts/stress_ci.sh.
# Runs as root (CI, a fresh machine) or through sudo.
#   scripts/install-deps.sh [--tests | --stress]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  dpkg-dev  # dpkg-shlibdeps, for scripts/package.sh
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libcjson-dev libxml2-dev
  libudev-dev libcairo2-dev libpango1.0-dev libx11-dev libxtst-dev
)
if [ "${1:-}" = "--stress" ]; then
  packages+=(git)
  set -- --tests
fi
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    sqlite3 libxml2-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-apps python3-cryptography python3-cffi iproute2 doxygen
    clang-14 libclang-rt-14-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
