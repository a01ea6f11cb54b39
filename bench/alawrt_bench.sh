#!/usr/bin/env bash
# Times alawrt against copying its input with cp, on 10 and 60 minutes of speech-like 16-bit mono
# at 44.1 kHz: the two commands alternate, several runs each, and the script prints each one's
# median time and peak memory and the median of the ratios alawrt / cp.
#
#   bench/alawrt_bench.sh [BUILD_DIR] [RUNS]     (defaults: build/default, 7)
set -euo pipefail
build=${1:-build/default}
runs=${2:-7}
alawrt=$build/alawrt/alawrt
make_speech=$build/bench/make_speech
for tool in "$alawrt" "$make_speech"; do
  [[ -x $tool ]] || { echo "missing $tool: configure with -DWAVIO_BUILD_BENCH=ON and build" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command once and prints "seconds peak_KiB": wall time to the microsecond from the
# shell's clock (the wrapper's start-up counts the same for both commands), peak resident
# memory from /usr/bin/time.
measure() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$work/time")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %12s %12s %12s %14s %14s\n' input alawrt_s cp_s ratio alawrt_peak cp_peak
for minutes in 10 60; do
  input=$work/in_$minutes.wav
  "$make_speech" $((minutes * 60)) 44100 "$input"
  : >"$work/a" ; : >"$work/c" ; : >"$work/r"
  measure "$alawrt" "$input" "$work/pcma.wav" "$work/pcm.wav" >/dev/null  # warm-up
  for ((i = 0; i < runs; i++)); do
    read -r ta ma < <(measure "$alawrt" "$input" "$work/pcma.wav" "$work/pcm.wav")
    read -r tc mc < <(measure cp "$input" "$work/copy.wav")
    echo "$ta $ma" >>"$work/a"
    echo "$tc $mc" >>"$work/c"
    awk -v a="$ta" -v c="$tc" 'BEGIN { printf "%.3f\n", a / c }' >>"$work/r"
  done
  ta=$(cut -d' ' -f1 "$work/a" | median); ma=$(cut -d' ' -f2 "$work/a" | sort -g | tail -1)
  tc=$(cut -d' ' -f1 "$work/c" | median); mc=$(cut -d' ' -f2 "$work/c" | sort -g | tail -1)
  ratio=$(median <"$work/r")
  printf '%-8s %12s %12s %12s %11s KiB %10s KiB\n' "${minutes}min" "$ta" "$tc" "$ratio" "$ma" "$mc"
  rm -f "$input" "$work"/*.wav
done
