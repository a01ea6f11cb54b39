#!/usr/bin/env bash
# install-missing.sh LIST WHAT: on Debian as root, installs the packages of LIST (one a line, #
# for comments) that are missing; elsewhere prints the one apt-get line that would, naming WHAT
# needs them, and fails.
set -euo pipefail
list=$1
what=$2
command -v dpkg >/dev/null 2>&1 || exit 0
missing=()
while read -r pkg; do
  [[ -z $pkg || $pkg == \#* ]] && continue
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done <"$list"
((${#missing[@]} == 0)) && exit 0
if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "$what need: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
