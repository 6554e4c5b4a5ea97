#!/usr/bin/env bash
# Makes the two Debian packages from the build (scripts/package.sh --build, which has lintian
# --pedantic check them), checks what each holds and depends on, unpacks both into a scratch folder
# (as a register machine's root would hold them), builds the example payment host from the
# unpacked development package with the integration guide's own commands (pkg-config and
# find_package) and pays with each build against the simulated terminal the package ships, and
# checks that a host's package would depend on the library's.
#   package_test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1
source=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
fail() { echo "FAIL: $*"; exit 1; }

bash "$source/scripts/package.sh" --build "$build" --output "$scratch/debs" >/dev/null
runtime=$(ls "$scratch"/debs/libtallybrook1_*.deb)
dev=$(ls "$scratch"/debs/libtallybrook-dev_*.deb)
version=$(dpkg-deb -f "$runtime" Version)

# Contents: the files of each package (dpkg-deb -c lists them as ./path, directories too).
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
files "$runtime" >"$scratch/runtime.txt"
files "$dev" >"$scratch/dev.txt"
libdir=$(sed -n 's|/libTallybrook\.so\.1$||p' "$scratch/runtime.txt")
[ -n "$libdir" ] || fail "libtallybrook1 has no libTallybrook.so.1"
prefix=${libdir%/lib*}
# The runtime package holds the library, its SONAME link and its copyright and changelog, nothing
# else; its control files say which package provides the library and refresh the loader's cache.
printf '%s\n' "$libdir/libTallybrook.so.1" "$libdir/libTallybrook.so.$version" \
  "$prefix/share/doc/libtallybrook1/copyright" "$prefix/share/doc/libtallybrook1/changelog.gz" |
  sort >"$scratch/runtime.expected"
diff "$scratch/runtime.expected" "$scratch/runtime.txt" || fail "libtallybrook1 holds other files"
control=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -t | sed 's|^\./||' | awk 'NF' | sort | tr '\n' ' ')
[ "$control" = "control md5sums shlibs symbols triggers " ] || fail "libtallybrook1's control files: $control"
for f in "$libdir/libTallybrook.so" "$libdir/pkgconfig/tallybrook.pc" "$libdir/cmake/Tallybrook/TallybrookConfig.cmake" \
         "$libdir/cmake/Tallybrook/TallybrookConfigVersion.cmake" "$libdir/cmake/Tallybrook/TallybrookTargets.cmake" \
         "$prefix/include/tallybrook/tallybrook.h" "$prefix/include/tallybrook/tallybrook.hpp" \
         "$prefix/share/tallybrook/examples/payment_demo.c" "$prefix/share/tallybrook/examples/demo_host.h" \
         "$prefix/share/tallybrook/simterm/simterm.py" "$prefix/share/tallybrook/simterm/README.md"; do
  grep -qxF "$f" "$scratch/dev.txt" || fail "libtallybrook-dev lacks $f"
done
# Every public header of the source tree is in the development package, and no library file.
for h in "$source"/include/tallybrook/*.h "$source"/include/tallybrook/*.hpp; do
  grep -qxF "$prefix/include/tallybrook/$(basename "$h")" "$scratch/dev.txt" || fail "libtallybrook-dev lacks $(basename "$h")"
done
! grep -q 'libTallybrook\.so\.' "$scratch/dev.txt" || fail "libtallybrook-dev holds the library itself"

# Depends: the development package wants this very library (and jQuery, which the API reference's
# pages load from Debian's own package); the runtime package names, for every shared library the
# library needs, the Debian package that holds it, and no development package.
[ "$(dpkg-deb -f "$dev" Depends)" = "libtallybrook1 (= $version), libjs-jquery" ] ||
  fail "libtallybrook-dev Depends: $(dpkg-deb -f "$dev" Depends)"
depends=$(dpkg-deb -f "$runtime" Depends)
echo "libtallybrook1 Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | awk 'NF')
! grep -q -- '-dev$' <<<"$names" || fail "libtallybrook1 depends on a development package"

# The package that holds a file, found under any of its names (/lib is /usr/lib on Debian 12,
# and a package may have registered either, or the file a SONAME link points at).
owner_of() {
  local real candidate
  real=$(realpath "$1")
  for candidate in "$1" "$real" "${1#/usr}" "${real#/usr}" "/usr$1" "/usr$real"; do
    dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 0
}

dpkg-deb -x "$runtime" "$scratch/root"
dpkg-deb -x "$dev" "$scratch/root"
root_libdir="$scratch/root/$libdir"
library="$root_libdir/libTallybrook.so.$version"
known=$(ldconfig -p)
for needed in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(awk -v n="$needed" '$1 == n && /x86-64/ && !found {print $NF; found = 1}' <<<"$known")
  [ -n "$path" ] || fail "$needed is not known to the dynamic loader"
  owner=$(owner_of "$path")
  [ -n "$owner" ] || fail "no package holds $path"
  grep -qxF "$owner" <<<"$names" || fail "$needed ($owner) is not in Depends"
done
# Stripped: no symbol table and no debug information beside the dynamic symbols.
sections=$(readelf -S "$library")
! grep -qE '\.symtab|\.debug_' <<<"$sections" || fail "the packaged library is not stripped"

# The guide and the API reference come with the development package.
for f in integration.md api-reference/index.html copyright changelog.gz; do
  grep -qxF "$prefix/share/doc/libtallybrook-dev/$f" "$scratch/dev.txt" || fail "libtallybrook-dev lacks its $f"
done
[ "$(dpkg-deb -f "$dev" Suggests)" = "python3" ] || fail "libtallybrook-dev does not suggest python3"

# A register's developer builds against the unpacked files with the guide's own commands, with
# pkg-config and with find_package: the first shell block after the guide's words on unpacking.
commands=$(awk '/^To try the packages without installing them/ {found = 1}
                found && /^```sh$/ {inside = 1; next}
                inside && /^```$/ {exit}
                inside {print}' "$source/docs/integration.md")
[ -n "$commands" ] || fail "the guide shows no commands for the unpacked packages"
mkdir "$scratch/guide"
(cd "$scratch/guide" && DEBS="$scratch/debs" DIR="$scratch/unpacked" bash -euo pipefail -c "$commands") >/dev/null ||
  fail "the guide's commands for the unpacked packages failed"
unpacked_libdir="$scratch/unpacked/$libdir"
source "$source/tests/install/run_payment.sh"
for host in "$scratch/guide/payment_demo" "$scratch/guide/payment_demo_cmake/payment_demo"; do
  run_payment "$host" "$unpacked_libdir" "$scratch/unpacked/$prefix/share/tallybrook/simterm/simterm.py" \
    "$source/tests/integration/payment_success.json" "$scratch"
done

# The host's own package would depend on the library's: dpkg-shlibdeps finds the library's
# symbols file in the runtime package.
dpkg-deb -R "$runtime" "$scratch/runtime-package"
mkdir -p "$scratch/host-package/debian"
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >"$scratch/host-package/debian/control"
host_depends=$(cd "$scratch/host-package" && dpkg-shlibdeps -O -S"$scratch/runtime-package" -l"$unpacked_libdir" \
  "$scratch/guide/payment_demo" 2>&1)
grep -q "libtallybrook1 (>= $version)" <<<"$host_depends" || fail "a host's dependencies: $host_depends"
rm -rf "$scratch"
echo ok
