#!/usr/bin/env bash
# Sets up what the tests need, then builds and runs every test. On Debian as root it installs
# the missing packages of scripts/test-packages.txt; elsewhere it prints the one apt-get line
# that would, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

if command -v dpkg >/dev/null 2>&1; then
  missing=()
  while read -r pkg; do
    [[ -z $pkg || $pkg == \#* ]] && continue
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done <scripts/test-packages.txt
  if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
      echo "installing: ${missing[*]}"
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    else
      echo "the tests need: sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
  fi
fi

cmake --preset default && cmake --build --preset default && ctest --preset default
