#!/usr/bin/env bash
# Builds the library, the programs and the unit tests for 64-bit Arm and for big-endian IBM Z
# with Debian's cross compilers, runs the unit tests under qemu-user, and checks that the
# programs' outputs there are the native build's byte for byte. Needs the native build of
# scripts/run-tests.sh (build/default). On Debian as root it installs the missing packages of
# scripts/cross-packages.txt; elsewhere it prints the one apt-get line that would, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-missing.sh scripts/cross-packages.txt "the cross builds"

for target in aarch64:aarch64-linux-gnu s390x:s390x-linux-gnu; do
  processor=${target%%:*}
  triplet=${target#*:}
  cmake --preset "cross-$processor"
  cmake --build --preset "cross-$processor"
  ctest --preset "cross-$processor"
  scripts/cross-compare.sh build/default "build/cross-$processor" "qemu-$processor" -L "/usr/$triplet"
done
