#!/usr/bin/env bash
# Makes the two Debian packages from a Release build installed under /usr, into
# build-package/packages/, and checks them with lintian --pedantic: an error or a warning fails it.
#   libtallybrook1     the library, stripped, with its shlibs and symbols files and the ldconfig
#                      trigger; its Depends are what dpkg-shlibdeps finds the library needs
#   libtallybrook-dev  headers, the link a linker finds, pkg-config file, CMake package, the
#                      integration guide and API reference, example hosts and simulated terminal
# Control files, changelog and triggers are in cmake/package/debian/, the terms in COPYRIGHT.
# Installs the Debian packages it needs first.
#   scripts/package.sh [--build DIR] [--output DIR]
#     --build DIR   pack this already configured build as it stands instead (the tests do); it
#                   must install under /usr (CMAKE_INSTALL_PREFIX=/usr) for the multiarch folders
#     --output DIR  write the packages there
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
maintainer="Tallybrook developers <developers@tallybrook.example>"

build=""
output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh --package
jobs=${TALLYBROOK_JOBS:-$(nproc)}  # TALLYBROOK_JOBS caps the parallel build jobs
if [ -z "$build" ]; then
  build=build-package
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTALLYBROOK_TESTS=OFF -DTALLYBROOK_BENCH=OFF >/dev/null
fi
grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt" ||
  { echo "$build does not install under /usr (CMAKE_INSTALL_PREFIX)" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target Tallybrook
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
output=${output:-$build/packages}
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
templates=cmake/package/debian

# Each package's files, as cmake --install puts them (owner root, plain modes), and its documents.
install_component() {  # COMPONENT PACKAGE
  local root="$work/$2"
  DESTDIR="$root" cmake --install "$build" --prefix /usr --component "$1" >/dev/null
  mkdir -p "$root/usr/share/doc/$2" "$root/DEBIAN"
  cp COPYRIGHT "$root/usr/share/doc/$2/copyright"
  sed "s|@MAINTAINER@|$maintainer|" "$templates/changelog" | gzip -9n >"$root/usr/share/doc/$2/changelog.gz"
}
install_component Runtime libtallybrook1
install_component Development libtallybrook-dev
runtime="$work/libtallybrook1"
dev="$work/libtallybrook-dev"

# The library: stripped as Debian strips shared libraries, not executable.
library=$(find "$runtime" -name "libTallybrook.so.$version" -type f)
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$library"
chmod 0644 "$library"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
printf 'libTallybrook %s libtallybrook1 (>= %s)\n' "${soname##*.so.}" "$version" >"$runtime/DEBIAN/shlibs"
{
  echo "$soname libtallybrook1 #MINVER#"
  echo "* Build-Depends-Package: libtallybrook-dev"
  nm -D --defined-only --with-symbol-versions "$library" | awk -v v="$version" '{sub("@@", "@", $3); print " " $3 " " v}' | sort
} >"$runtime/DEBIAN/symbols"
cp "$templates/libtallybrook1.triggers" "$runtime/DEBIAN/triggers"

# The library's dependencies: dpkg-shlibdeps reads the packages that hold the libraries it needs.
mkdir -p "$work/shlibdeps/debian"
printf 'Source: tallybrook\n\nPackage: libtallybrook1\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
depends=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$library" | sed -n 's/^shlibs:Depends=//p')

# The guide and the API reference (Doxygen over the installed headers) beside the development
# files. The reference's pages load jQuery from Debian's own package.
doc="$dev/usr/share/doc/libtallybrook-dev"
cp docs/integration.md "$doc/integration.md"
sed -e "s|@PROJECT_VERSION@|$version|" -e "s|@TB_REFERENCE_GUIDE@|$source/docs/integration.md|g" \
  -e "s|@TB_REFERENCE_INPUT@|$dev/usr/include/tallybrook|g" -e "s|@TB_REFERENCE_OUTPUT@|$work/reference|" \
  docs/Doxyfile.in >"$work/Doxyfile"
printf '%s\n' "GENERATE_XML = NO" "SEARCHENGINE = NO" "GENERATE_TREEVIEW = NO" "HTML_DYNAMIC_MENUS = NO" \
  >>"$work/Doxyfile"
doxygen "$work/Doxyfile"
mv "$work/reference/html" "$doc/api-reference"
ln -sf ../../../javascript/jquery/jquery.js "$doc/api-reference/jquery.js"

# Control files, with each package's size and the digests of its files.
for package in libtallybrook1 libtallybrook-dev; do
  root="$work/$package"
  find "$root" -type d -exec chmod 0755 {} +
  find "$root/usr" -type f ! -name '*.so.*' -exec chmod 0644 {} +
  size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
  sed -e "s|@VERSION@|$version|g" -e "s|@MAINTAINER@|$maintainer|" -e "s|@INSTALLED_SIZE@|$size|" \
    -e "s|@DEPENDS@|$depends|" "$templates/$package.control" >"$root/DEBIAN/control"
  (cd "$root" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
  chmod 0644 "$root"/DEBIAN/*
  rm -f "$output/${package}_${version}_amd64.deb"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$output/${package}_${version}_amd64.deb" >/dev/null
done

# lintian's verdict: errors and warnings fail the packages; the overrides in the packages say why
# a tag does not apply.
status=0
report=$(lintian --pedantic --tag-display-limit 0 "$output/libtallybrook1_${version}_amd64.deb" \
  "$output/libtallybrook-dev_${version}_amd64.deb" 2>&1 | grep -v '^running with root privileges') || status=$?
if [ $status -gt 1 ] || grep -qE '^[EW]: ' <<<"$report"; then
  echo "lintian finds faults in the packages:" >&2
  echo "$report" >&2
  exit 1
fi
[ -z "$report" ] || echo "$report" >&2
ls "$output"/*.deb
