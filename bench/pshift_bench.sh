#!/usr/bin/env bash
# Times pshift against SoundTouch's soundstretch (`soundstretch IN OUT -pitch=12`, the same job
# by another algorithm) on 30 seconds and 10 minutes of speech-like 16-bit mono at 44.1 kHz, and
# on 30 seconds and 10 minutes of 24-bit stereo (two different voices, every bit of the 24 in
# use): the two commands alternate, several runs each, and the script prints each one's median
# time and peak memory and the median of the ratios pshift / soundstretch. Then pshift on 10
# minutes of 16-bit stereo, its median time beside the mono one and their ratio (the goal is at
# most 1.5), and pshift's peak memory on 60 minutes. It installs nothing: without soundstretch
# (Debian package soundstretch) it says so and times pshift alone. Last, other settings on the
# 10 minutes of mono speech, each against soundstretch with the same setting: pitch -12, -5, +3
# and +7 semitones (`pshift -p N`, `soundstretch -pitch=N`) and tempo -20 % and +25 %
# (`pshift -t N`, `soundstretch -tempo=N`). The goal is a ratio of at most 1.0 and the same
# peak memory for every setting.
#
#   bench/pshift_bench.sh [BUILD_DIR] [RUNS] [all|settings]     (defaults: build/default, 7, all)
set -euo pipefail
build=${1:-build/default}
runs=${2:-7}
section=${3:-all}
pshift=$build/pshift/pshift
make_speech=$build/bench/make_speech
pshift_bench=$build/bench/pshift_bench
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
require_built "$pshift" "$make_speech" "$pshift_bench"
soundstretch=$(command -v soundstretch || true)
if [[ -z $soundstretch ]]; then
  echo "soundstretch not found (Debian package soundstretch; this script installs nothing):"
  echo "timing pshift alone"
fi

echo "vector path: $("$pshift_bench" --vector-path); $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Times pshift and soundstretch alternately on $1 and prints a row labelled $2; $3 holds
# pshift's options and $4 soundstretch's (default: the octave up). Sets mono_time to pshift's
# median.
compare() {
  local input=$1 label=$2 tp mp ts ms ratio
  local -a popts sopts
  read -ra popts <<<"${3:-}"
  read -ra sopts <<<"${4:--pitch=12}"
  : >"$work/p"; : >"$work/s"; : >"$work/r"
  measure "$pshift" "${popts[@]}" "$input" "$work/up.wav" >/dev/null  # warm-up
  [[ -n $soundstretch ]] && measure "$soundstretch" "$input" "$work/st.wav" "${sopts[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    read -r tp mp < <(measure "$pshift" "${popts[@]}" "$input" "$work/up.wav")
    echo "$tp $mp" >>"$work/p"
    if [[ -n $soundstretch ]]; then
      read -r ts ms < <(measure "$soundstretch" "$input" "$work/st.wav" "${sopts[@]}")
      echo "$ts $ms" >>"$work/s"
      awk -v a="$tp" -v b="$ts" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/r"
    fi
  done
  tp=$(cut -d' ' -f1 "$work/p" | median); mp=$(cut -d' ' -f2 "$work/p" | sort -g | tail -1)
  if [[ -n $soundstretch ]]; then
    ts=$(cut -d' ' -f1 "$work/s" | median); ms=$(cut -d' ' -f2 "$work/s" | sort -g | tail -1)
    ratio=$(median <"$work/r")
    printf '%-12s %12s %14s %10s %10s KiB %14s KiB\n' "$label" "$tp" "$ts" "$ratio" "$mp" "$ms"
  else
    printf '%-12s %12s %14s %10s %10s KiB %18s\n' "$label" "$tp" - - "$mp" -
  fi
  mono_time=$tp
}

# One setting against soundstretch with the same setting on $1, labelled $2: pshift's options
# $3, soundstretch's $4. Prints the medians of wall and processor time (user + system, every
# thread) of each, the medians of the two ratios, and each one's peak memory.
compare_setting() {
  local input=$1 label=$2 tp cp mp ts cs ms
  local -a popts sopts
  read -ra popts <<<"$3"
  read -ra sopts <<<"$4"
  : >"$work/p"; : >"$work/s"; : >"$work/r"; : >"$work/c"
  measure_cpu "$pshift" "${popts[@]}" "$input" "$work/up.wav" >/dev/null  # warm-up
  [[ -n $soundstretch ]] && measure_cpu "$soundstretch" "$input" "$work/st.wav" "${sopts[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    read -r tp cp mp < <(measure_cpu "$pshift" "${popts[@]}" "$input" "$work/up.wav")
    echo "$tp $cp $mp" >>"$work/p"
    if [[ -n $soundstretch ]]; then
      read -r ts cs ms < <(measure_cpu "$soundstretch" "$input" "$work/st.wav" "${sopts[@]}")
      echo "$ts $cs $ms" >>"$work/s"
      awk -v a="$tp" -v b="$ts" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/r"
      awk -v a="$cp" -v b="$cs" 'BEGIN { printf "%.3f\n", (b > 0 ? a / b : 0) }' >>"$work/c"
    fi
  done
  tp=$(cut -d' ' -f1 "$work/p" | median); cp=$(cut -d' ' -f2 "$work/p" | median)
  mp=$(cut -d' ' -f3 "$work/p" | sort -g | tail -1)
  if [[ -n $soundstretch ]]; then
    ts=$(cut -d' ' -f1 "$work/s" | median); cs=$(cut -d' ' -f2 "$work/s" | median)
    ms=$(cut -d' ' -f3 "$work/s" | sort -g | tail -1)
    printf '%-12s %8s %8s %8s %8s %8s %8s %9s KiB %9s KiB\n' "$label" "$tp" "$ts" \
      "$(median <"$work/r")" "$cp" "$cs" "$(median <"$work/c")" "$mp" "$ms"
  else
    printf '%-12s %8s %8s %8s %8s %8s %8s %9s KiB %13s\n' "$label" "$tp" - - "$cp" - - "$mp" -
  fi
}

# The other settings on 10 minutes of 16-bit mono speech at 44.1 kHz. The goal: wall time at
# most 0.7 of soundstretch's and processor time at most 1.0 of it, under 16 MiB, at every one.
settings_rows() {
  local input=$work/in_settings.wav n
  "$make_speech" 600 44100 "$input"
  printf '%-12s %8s %8s %8s %8s %8s %8s %13s %13s\n' setting wall_p wall_s ratio cpu_p cpu_s \
    ratio pshift_peak st_peak
  for n in -24 -12 -5 3 7 12; do
    compare_setting "$input" "pitch $n" "-p $n" "-pitch=$n"
  done
  for n in -50 25 200; do
    compare_setting "$input" "tempo $n" "-t $n" "-tempo=$n"
  done
  rm -f "$input" "$work"/*.wav
}

if [[ $section == settings ]]; then
  settings_rows
  exit 0
fi

printf '%-12s %12s %14s %10s %14s %18s\n' input pshift_s soundstretch_s ratio pshift_peak soundstretch_peak
for seconds in 30 600; do
  input=$work/in_$seconds.wav
  "$make_speech" "$seconds" 44100 "$input"
  compare "$input" "${seconds}s"
  rm -f "$input" "$work"/*.wav
done
s16_mono_time=$mono_time

# 24-bit stereo: the lag search runs on the mean of the channels in doubles.
for seconds in 30 600; do
  input=$work/in_s24_$seconds.wav
  "$make_speech" "$seconds" 44100 "$work/s16.wav" 2
  "$pshift_bench" --to-s24 "$work/s16.wav" "$input"
  rm -f "$work/s16.wav"
  compare "$input" "${seconds}s s24x2"
  rm -f "$input" "$work"/*.wav
done
mono_time=$s16_mono_time

# Stereo on the last duration, beside its mono time.
input=$work/in_stereo.wav
"$make_speech" 600 44100 "$input" 2
: >"$work/p"
measure "$pshift" "$input" "$work/up.wav" >/dev/null  # warm-up
for ((i = 0; i < runs; i++)); do
  measure "$pshift" "$input" "$work/up.wav" >>"$work/p"
done
tp=$(cut -d' ' -f1 "$work/p" | median); mp=$(cut -d' ' -f2 "$work/p" | sort -g | tail -1)
echo
printf '%-8s %12s %12s %16s %14s\n' input stereo_s mono_s stereo/mono stereo_peak
printf '%-8s %12s %12s %16s %10s KiB\n' 600s "$tp" "$mono_time" \
  "$(awk -v a="$tp" -v b="$mono_time" 'BEGIN { printf "%.3f", a / b }')" "$mp"
rm -f "$input" "$work"/*.wav
echo

# Peak memory on an hour: one run, the input written in constant memory.
input=$work/in_3600.wav
"$make_speech" 3600 44100 "$input"
read -r tp mp < <(measure "$pshift" "$input" "$work/up.wav")
printf '%-8s %12s %14s %10s %10s KiB\n' 3600s "$tp" - - "$mp"
echo
settings_rows
