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
# The .pc finds its prefix from where it lies: the staging prefix, with nothing more said.
flags=$(pkg-config --cflags --libs tallybrook)
for flag in $flags; do
  case "$flag" in
    -I*) [ "$(realpath "${flag#-I}")" = "$(realpath "$prefix/include")" ] || { echo "FAIL: pkg-config gives $flag"; exit 1; } ;;
    -L*) [ "$(realpath "${flag#-L}")" = "$(realpath "$libdir")" ] || { echo "FAIL: pkg-config gives $flag"; exit 1; } ;;
  esac
done
cc -std=c11 -Wall -Wextra -Werror -DTALLYBROOK_LINKED -o "$staging/payment_pkgconfig" "$example" $flags -lpthread

# The CMake project the installed examples carry.
cmake -S "$prefix/share/tallybrook/examples" -B "$staging/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$staging/consumer" >/dev/null

source "$source/tests/install/run_payment.sh"
for host in "$staging/payment_pkgconfig" "$staging/consumer/payment_demo"; do
  run_payment "$host" "$libdir" "$source/tests/sim/simterm.py" "$source/tests/integration/payment_success.json" "$staging"
done
echo ok
