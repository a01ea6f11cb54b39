#!/usr/bin/env bash
# Times alawrt against copying its input with cp, on 10 and 60 minutes of speech-like 16-bit mono
# at 44.1 kHz: the two commands alternate, several runs each, and the script prints each one's
# median time and peak memory and the median of the ratios alawrt / cp. Then alawrt_floor, which
# moves the bytes alawrt moves and codes nothing, takes turns with cp the same way: its ratio to
# cp is what the file work alone costs on this machine.
#
#   bench/alawrt_bench.sh [BUILD_DIR] [RUNS]     (defaults: build/default, 7)
set -euo pipefail
build=${1:-build/default}
runs=${2:-7}
alawrt=$build/alawrt/alawrt
make_speech=$build/bench/make_speech
floor=$build/bench/alawrt_floor
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
require_built "$alawrt" "$make_speech" "$floor"

printf '%-8s %12s %12s %12s %14s %14s %12s %12s\n' input alawrt_s cp_s ratio alawrt_peak cp_peak \
  floor_s floor/cp
for minutes in 10 60; do
  input=$work/in_$minutes.wav
  "$make_speech" $((minutes * 60)) 44100 "$input"
  : >"$work/a" ; : >"$work/c" ; : >"$work/r" ; : >"$work/f" ; : >"$work/fr"
  measure "$alawrt" "$input" "$work/pcma.wav" "$work/pcm.wav" >/dev/null  # warm-up
  for ((i = 0; i < runs; i++)); do
    read -r ta ma < <(measure "$alawrt" "$input" "$work/pcma.wav" "$work/pcm.wav")
    read -r tc mc < <(measure cp "$input" "$work/copy.wav")
    echo "$ta $ma" >>"$work/a"
    echo "$tc $mc" >>"$work/c"
    awk -v a="$ta" -v c="$tc" 'BEGIN { printf "%.3f\n", a / c }' >>"$work/r"
  done
  # The floor takes turns with cp in a round of its own, so that its files do not load the disk
  # under alawrt's runs.
  measure "$floor" "$input" "$work/floor_a.wav" "$work/floor_p.wav" >/dev/null  # warm-up
  for ((i = 0; i < runs; i++)); do
    read -r tf _ < <(measure "$floor" "$input" "$work/floor_a.wav" "$work/floor_p.wav")
    read -r tc _ < <(measure cp "$input" "$work/copy.wav")
    echo "$tf" >>"$work/f"
    awk -v f="$tf" -v c="$tc" 'BEGIN { printf "%.3f\n", f / c }' >>"$work/fr"
  done
  ta=$(cut -d' ' -f1 "$work/a" | median); ma=$(cut -d' ' -f2 "$work/a" | sort -g | tail -1)
  tc=$(cut -d' ' -f1 "$work/c" | median); mc=$(cut -d' ' -f2 "$work/c" | sort -g | tail -1)
  ratio=$(median <"$work/r")
  tf=$(median <"$work/f"); floor_ratio=$(median <"$work/fr")
  printf '%-8s %12s %12s %12s %11s KiB %10s KiB %12s %12s\n' "${minutes}min" "$ta" "$tc" "$ratio" \
    "$ma" "$mc" "$tf" "$floor_ratio"
  rm -f "$input" "$work"/*.wav
done
