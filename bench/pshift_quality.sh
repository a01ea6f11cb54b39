#!/usr/bin/env bash
# Measures the quality of pshift's output beside soundstretch and rubberband (R2, and R3 with
# --fine) on a sweep, a tone, a chord and a 30 ms input, per setting: pitch -24, -12, -5, -3,
# +3, +7, +12 and +24 semitones, tempo -50, -20, +25 and +200 %, rate -20 and +25 %, and
# pshift with no option (the octave). pshift_quality writes the signals and prints the figures
# of each output (their definitions are at the top of bench/pshift_quality.cpp). First, rows
# that check the measurement itself: the exact output an ideal shifter gives (the floor), a
# resampler with no filter (must show aliasing and images), and SoX's `speed` with its
# band-limited `rate -v` where SoX is there (a clean rate change).
#
# The inputs are 32-bit float, so that no 16-bit quantisation noise hides a -100 dB floor.
# soundstretch misreads float WAVE files, so it gets the same signals as 24-bit PCM. The script
# installs nothing: a peer that is missing (Debian packages soundstretch, rubberband-cli, sox)
# is reported and left out.
#
#   bench/pshift_quality.sh [BUILD_DIR]        (default: build/default)
set -euo pipefail
build=${1:-build/default}
pshift=$build/pshift/pshift
quality=$build/bench/pshift_quality
for tool in "$pshift" "$quality"; do
  [[ -x $tool ]] || { echo "missing $tool: configure with -DWAVIO_BUILD_BENCH=ON and build" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

soundstretch=$(command -v soundstretch || true)
rubberband=$(command -v rubberband || true)
sox=$(command -v sox || true)
[[ -n $soundstretch ]] || echo "soundstretch not found (Debian package soundstretch): left out"
[[ -n $rubberband ]] || echo "rubberband not found (Debian package rubberband-cli): left out"
[[ -n $sox ]] || echo "sox not found (Debian package sox): its check row is left out"

signals=(sweep tone chord short)
"$quality" signals "$work"

# Runs a tool on every signal (the files NAME$2.wav) into a fresh folder $work/out:
# "TOOL OPTIONS... IN OUT" with $1 options_first, "TOOL IN OUT OPTIONS..." with options_last
# (soundstretch, sox). An output the tool failed to write is missing and measured as "fail".
run_tool() {
  local order=$1 suffix=$2 name
  shift 2
  rm -rf "$work/out"
  mkdir "$work/out"
  for name in "${signals[@]}"; do
    if [[ $order == options_first ]]; then
      "$@" "$work/$name$suffix.wav" "$work/out/$name.wav" >/dev/null 2>&1 || true
    else
      "$1" "$work/$name$suffix.wav" "$work/out/$name.wav" "${@:2}" >/dev/null 2>&1 || true
    fi
  done
}

# Prints the row of setting $1 and tool $2 for the outputs in $work/out; $3 and $4 are the
# pitch and duration factors.
row() {
  printf '%-14s %-16s %s\n' "$1" "$2" "$("$quality" measure "$3" "$4" "$work/out")"
}

header() { printf '%-14s %-16s %s\n' setting tool "$("$quality" header)"; }

# The value of an arithmetic expression, such as "2 ^ (7 / 12)".
factor() { awk "BEGIN { printf \"%.12g\", $1 }"; }

echo "Checks of the measurement"
header
for check in "rate +25:1.25" "rate -20:0.8" "pitch +12:2"; do
  label=${check%%:*}
  speed=${check##*:}
  if [[ $label == pitch* ]]; then duration=1; else duration=$(factor "1 / $speed"); fi
  rm -rf "$work/out"
  mkdir "$work/out"
  "$quality" ideal "$speed" "$duration" "$work/out"
  row "$label" ideal "$speed" "$duration"
  [[ $label == pitch* ]] && continue
  rm -rf "$work/out"
  mkdir "$work/out"
  for name in "${signals[@]}"; do
    "$quality" naive "$speed" "$work/$name.wav" "$work/out/$name.wav"
  done
  row "$label" "no filter" "$speed" "$duration"
  if [[ -n $sox ]]; then
    run_tool options_last "" "$sox" speed "$speed" rate -v 44100
    row "$label" "sox speed" "$speed" "$duration"
  fi
done
echo

# One setting: label, pitch factor, duration factor, then each tool's options ("none" for
# no peer row).
setting() {
  local label=$1 pitch=$2 duration=$3 popts=$4 sopts=$5 ropts=$6
  local -a p s r
  read -ra p <<<"$popts"
  read -ra s <<<"$sopts"
  read -ra r <<<"$ropts"
  run_tool options_first "" "$pshift" "${p[@]}"
  row "$label" pshift "$pitch" "$duration"
  [[ $sopts == none ]] && return
  if [[ -n $soundstretch ]]; then
    run_tool options_last _s24 "$soundstretch" "${s[@]}"
    row "$label" "soundstretch s24" "$pitch" "$duration"
  fi
  if [[ -n $rubberband ]]; then
    run_tool options_first "" "$rubberband" -q "${r[@]}"
    row "$label" "rubberband R2" "$pitch" "$duration"
    run_tool options_first "" "$rubberband" -q -3 "${r[@]}"
    row "$label" "rubberband R3" "$pitch" "$duration"
  fi
}

echo "Settings"
header
for n in -24 -12 -5 -3 3 7 12 24; do
  setting "pitch $n" "$(factor "2 ^ ($n / 12)")" 1 "-p $n" "-pitch=$n" "-p $n"
done
for n in -50 -20 25 200; do
  x=$(factor "1 + $n / 100")
  setting "tempo $n" 1 "$(factor "1 / $x")" "-t $n" "-tempo=$n" "-T $x"
done
for n in -20 25; do
  x=$(factor "1 + $n / 100")
  setting "rate $n" "$x" "$(factor "1 / $x")" "-r $n" "-rate=$n" "-f $x -T $x"
done
setting "no option" 2 1 "" none none
