#!/usr/bin/env bash
# Runs pshift, alawrt and `wavio convert` from a cross build under its emulator on inputs of every
# encoding, and checks that each run ends as the native build's does and writes the same bytes.
#
#   scripts/cross-compare.sh NATIVE_BUILD CROSS_BUILD EMULATOR [EMULATOR_ARGS...]
#
# The inputs come from the native build: its example writer makes a voice-like recording and a
# sine, SoX makes a stereo file of the recording and its reverse, and the native `wavio convert`
# puts each into every encoding. Everything happens in a temporary folder, removed at the end.
set -euo pipefail

if (($# < 3)); then
  echo "usage: scripts/cross-compare.sh NATIVE_BUILD CROSS_BUILD EMULATOR [EMULATOR_ARGS...]" >&2
  exit 2
fi
native=$(cd "$1" && pwd)
cross=$(cd "$2" && pwd)
shift 2
emulator=("$@")

program_of() {  # program_of BUILD NAME: the path of a built program
  case $2 in
    wavio) echo "$1/cli/wavio" ;;
    *) echo "$1/$2/$2" ;;
  esac
}
for build in "$native" "$cross"; do
  for name in pshift alawrt wavio; do
    [[ -x $(program_of "$build" "$name") ]] || { echo "missing $(program_of "$build" "$name")" >&2; exit 1; }
  done
done
command -v sox >/dev/null || { echo "cross-compare: sox is needed for the stereo input" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs"

"$native/examples/make_examples" "$inputs"
sox "$inputs/vocal.wav" "$work/reversed.wav" reverse
sox -M "$inputs/vocal.wav" "$work/reversed.wav" "$inputs/stereo.wav"

encodings=(s16 u8 mulaw alaw ima s24 s32 f32 f64 msadpcm)
sources=(vocal sine_500hz stereo)
native_wavio=$(program_of "$native" wavio)
for source in "${sources[@]}"; do
  for encoding in "${encodings[@]}"; do
    "$native_wavio" convert --to "$encoding" "$inputs/$source.wav" "$inputs/$source.$encoding.wav"
  done
done

# Each case: a name, a program and its arguments, run in a folder of its own that holds the
# inputs; what it writes there is compared.
cases=()
for source in "${sources[@]}"; do
  for encoding in "${encodings[@]}"; do
    input=$source.$encoding.wav
    cases+=("pshift $input out.wav")
    # Decoding to 64-bit float keeps every decoded value; encoding from it takes them back.
    cases+=("wavio convert --to f64 $input out.wav")
    cases+=("wavio convert --to $encoding $source.wav out.wav")
    [[ $source == stereo ]] || cases+=("alawrt $input pcma.wav pcm.wav")
  done
  cases+=("wavio convert --mono --to s16 $source.wav out.wav")
  # The band-limited settings, up and down and with a tempo change; in 64-bit float every bit of
  # the tabulated kernel's sums shows.
  for options in "-p 7" "-p -5" "-p 3 -t -20"; do
    cases+=("pshift $options $source.f64.wav out.wav")
  done
done

# run_case BUILD FOLDER CASE [EMULATOR...]: runs the case in FOLDER and prints its exit status.
run_case() {
  local build=$1 folder=$2 words
  read -r -a words <<<"$3"
  shift 3
  mkdir -p "$folder"
  cp "$inputs"/*.wav "$folder"/
  local program
  program=$(program_of "$build" "${words[0]}")
  local status=0
  (cd "$folder" && "$@" "$program" "${words[@]:1}" >stdout.txt 2>stderr.txt) || status=$?
  echo "$status"
}

failures=0
count=0
refused=0
for c in "${cases[@]}"; do
  count=$((count + 1))
  here=$work/native/$count
  there=$work/cross/$count
  native_status=$(run_case "$native" "$here" "$c")
  [[ $native_status == 0 ]] || refused=$((refused + 1))
  cross_status=$(run_case "$cross" "$there" "$c" "${emulator[@]}")
  if [[ $native_status != "$cross_status" ]]; then
    echo "FAIL: $c: exit status $cross_status, natively $native_status" >&2
    sed 's/^/  /' "$there/stderr.txt" >&2
    failures=$((failures + 1))
    continue
  fi
  if ! diff -r -q "$here" "$there" >/dev/null; then
    echo "FAIL: $c: outputs differ" >&2
    diff -r -q "$here" "$there" | sed 's/^/  /' >&2 || true
    failures=$((failures + 1))
  fi
  rm -rf "$here" "$there"
done

if ((failures > 0)); then
  echo "cross-compare: $failures of $count runs differ from the native build" >&2
  exit 1
fi
echo "cross-compare: $count runs ($refused of them refused natively) give the native build's" \
  "exit status, messages and bytes"
