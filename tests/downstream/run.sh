#!/usr/bin/env bash
# Uses the library as another project would: installs the build into a temporary prefix, then
# builds and runs a consumer (and one of the pitch shifter) through find_package and through
# pkg-config; then builds the library as a shared one through add_subdirectory under a parent that
# exports its own targets, checks its SONAME and that it exports no internal symbol, installs it
# and runs the find_package consumer on it.
#
#   run.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail
build=$1 source=$2 cxx=$3
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }

echo "== install into a prefix"
quiet cmake --install "$build" --prefix "$work/prefix"
for f in include/wavio/wavio.hpp include/wavio/version.hpp include/wavio/pitch_shifter.hpp lib/cmake/wavio/wavio-config.cmake \
         lib/cmake/wavio/wavio-config-version.cmake lib/pkgconfig/wavio.pc \
         lib/pkgconfig/wavio-pitch-shifter.pc bin/pshift bin/alawrt bin/wavio \
         share/man/man1/pshift.1 share/man/man1/alawrt.1 share/man/man1/wavio.1 \
         share/doc/wavio/LICENSE; do
  [[ -e $work/prefix/$f || -e $work/prefix/${f/lib\//lib64\/} ]] || { echo "not installed: $f"; exit 1; }
done
mkdir "$work/files"

echo "== find_package(wavio 0.1 CONFIG REQUIRED), C++17"
quiet cmake -S "$source/tests/downstream/find_package" -B "$work/fp" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$work/prefix"
quiet cmake --build "$work/fp"
"$work/fp/consumer" "$work/files"
"$work/fp/shifter_consumer"

echo "== pkg-config --cflags --libs wavio, and wavio-pitch-shifter"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
"$cxx" -std=c++17 "$source/tests/downstream/consumer.cpp" $(pkg-config --cflags --libs wavio) \
  -o "$work/pc-consumer"
"$work/pc-consumer" "$work/files"
"$cxx" -std=c++17 "$source/tests/downstream/shifter_consumer.cpp" \
  $(pkg-config --cflags --libs wavio-pitch-shifter) -o "$work/pc-shifter-consumer"
"$work/pc-shifter-consumer"

echo "== add_subdirectory under a parent that exports its own targets, as a shared library"
# One more build of the library serves both: add_subdirectory, and the shared library's SONAME
# and exports. Nothing here depends on optimisation, so none is asked for.
quiet cmake -S "$source/tests/downstream/subdirectory" -B "$work/sub" -DCMAKE_CXX_COMPILER="$cxx" \
  -DWAVIO_SOURCE_DIR="$source" -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0
quiet cmake --build "$work/sub" --target consumer --parallel "$jobs"
"$work/sub/consumer" "$work/files"
lib=$(find "$work/sub" -name 'libwavio.so.*.*' | head -1)
soname=$(objdump -p "$lib" | awk '/SONAME/ { print $2 }')
[[ $soname == libwavio.so.0 ]] || { echo "SONAME is '$soname'"; exit 1; }
if objdump -T -C "$lib" | grep -q 'wavio::detail'; then
  echo "internal symbols exported:"; objdump -T -C "$lib" | grep 'wavio::detail' | head; exit 1
fi

echo "== the shared library installed, through find_package"
# The parent takes wavio EXCLUDE_FROM_ALL, which leaves wavio's install rules out of its own;
# they are run from wavio's build folder.
quiet cmake --install "$work/sub/wavio" --prefix "$work/shared-prefix"
quiet cmake -S "$source/tests/downstream/find_package" -B "$work/fp-shared" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/shared-prefix"
quiet cmake --build "$work/fp-shared"
installed=$(dirname "$(find "$work/shared-prefix" -name 'libwavio.so.0' | head -1)")
LD_LIBRARY_PATH="$installed" "$work/fp-shared/consumer" "$work/files"
