#!/usr/bin/env bash
# Installs the built library into a staging prefix, builds the example payment host against the
# installed files both ways (pkg-config, and find_package(Tallybrook) in a CMake project), and
# runs each build's payment against the simulated terminal.
#   install_test.sh BUILD_DIR SOURCE_DIR STAGING_DIR
set -euo pipefail
build=$1
source=$2
staging=$3
rm -rf "$staging"
mkdir -p "$staging"
cmake --install "$build" --prefix "$staging/prefix" >/dev/null

prefix="$staging/prefix"
libdir=$(find "$prefix" -name 'libTallybrook.so.1' -printf '%h\n' | head -n 1)
for f in "$libdir/libTallybrook.so" "$libdir/libTallybrook.so.1" "$prefix/include/tallybrook/tallybrook.h" \
         "$prefix/include/tallybrook/tallybrook.hpp" "$libdir/pkgconfig/tallybrook.pc" \
         "$libdir/cmake/Tallybrook/TallybrookConfig.cmake"; do
  [ -e "$f" ] || { echo "FAIL: not installed: $f"; exit 1; }
done
# The development link points at the SONAME link, which points at the versioned file.
[ "$(readlink "$libdir/libTallybrook.so")" = "libTallybrook.so.1" ] || { echo "FAIL: libTallybrook.so link"; exit 1; }

example="$source/examples/payment_demo.c"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# The installed .pc names the real prefix; point pkg-config at the staging copy.
flags=$(pkg-config --define-variable=prefix="$prefix" --cflags --libs tallybrook)
cc -std=c11 -Wall -Wextra -Werror -DTALLYBROOK_LINKED -o "$staging/payment_pkgconfig" "$example" $flags -lpthread

cmake -S "$source/tests/install/consumer" -B "$staging/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$staging/consumer" >/dev/null

run_payment() {
  local host=$1 folder
  folder=$(mktemp -d "$staging/host-XXXXXX")
  coproc SIM { exec python3 "$source/tests/sim/simterm.py" http --script "$source/tests/integration/payment_success.json"; }
  local ready kind address port
  read -r ready kind address port <&"${SIM[0]}"
  local status=0
  (cd "$folder" && LD_LIBRARY_PATH="$libdir" TALLYBROOK_HOST_DIR="$folder" "$host" lan "$address" "$port") \
    >"$folder/out.txt" 2>&1 || status=$?
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  cat "$folder/out.txt"
  # The host must have taken the installed library, not one from the build tree.
  [ $status -eq 0 ] && head -n 1 "$folder/out.txt" | grep -qx SUCC || { echo "FAIL: payment through $host"; exit 1; }
}
for host in "$staging/payment_pkgconfig" "$staging/consumer/payment_host"; do
  # grep reads all of ldd's output: with -q it could stop early, and ldd's SIGPIPE fail the pipe.
  LD_LIBRARY_PATH="$libdir" ldd "$host" | grep -F "$libdir/libTallybrook.so.1" >/dev/null || { echo "FAIL: $host does not load the installed library"; exit 1; }
  run_payment "$host"
done
echo ok
