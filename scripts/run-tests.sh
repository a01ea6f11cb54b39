#!/usr/bin/env bash
# Sets up what the tests need, then builds and runs every test. On Debian as root it installs
# the missing packages of scripts/test-packages.txt; elsewhere it prints the one apt-get line
# that would, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-missing.sh scripts/test-packages.txt "the tests"

cmake --preset default && cmake --build --preset default && ctest --preset default
