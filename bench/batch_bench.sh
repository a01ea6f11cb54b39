#!/usr/bin/env bash
# Times the batch form on 2,000 one-second 16-bit mono files at 44.1 kHz, converted to A-law:
# `wavio convert -j 2` against `-j 1`, and against `xargs -P 2` running sox once per file, the
# way a corpus is converted without a batch form. The three take turns, several runs each; the
# script prints each one's median time and largest peak memory of one process, and the medians
# of the ratios.
#
#   bench/batch_bench.sh [BUILD_DIR] [RUNS]     (defaults: build/default, 5)
set -euo pipefail
build=${1:-build/default}
runs=${2:-5}
wavio=$build/cli/wavio
make_speech=$build/bench/make_speech
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
require_built "$wavio" "$make_speech"
have_sox=1
command -v sox >/dev/null 2>&1 || { have_sox=0; echo "sox is missing: its column is left out" >&2; }

# One second of speech-like sound under 2,000 names.
mkdir -p "$work/in"
"$make_speech" 1 44100 "$work/seed.wav" >/dev/null
for ((c = 0; c < 2000; c++)); do cp "$work/seed.wav" "$work/in/f_$c.wav"; done
echo "processors available: $(nproc)"

# The outputs of the previous run are removed before each timed run, outside its time.
clear_out() { rm -rf "$work/out"; mkdir -p "$work/out"; }
run_ours() { "$wavio" convert --to alaw -q -j "$1" -o "$work/out" "$work"/in/*.wav; }
run_sox() {
  find "$work/in" -name '*.wav' -print0 |
    xargs -0 -P 2 -I{} sh -c 'sox "$1" -e a-law "$2/${1##*/}"' sh {} "$work/out"
}
export -f run_ours run_sox
export wavio work

: >"$work/j1" ; : >"$work/j2" ; : >"$work/sx" ; : >"$work/r12" ; : >"$work/rsx"
clear_out; run_ours 2 >/dev/null  # warm-up
for ((i = 0; i < runs; i++)); do
  clear_out; read -r t1 m1 < <(measure bash -c 'run_ours 1')
  clear_out; read -r t2 m2 < <(measure bash -c 'run_ours 2')
  echo "$t1 $m1" >>"$work/j1"
  echo "$t2 $m2" >>"$work/j2"
  awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/r12"
  if ((have_sox)); then
    clear_out; read -r ts ms < <(measure bash -c 'run_sox')
    echo "$ts $ms" >>"$work/sx"
    awk -v s="$ts" -v b="$t2" 'BEGIN { printf "%.3f\n", s / b }' >>"$work/rsx"
  fi
done
# The median of the first column and the largest of the second.
summary() { echo "$(cut -d' ' -f1 <"$1" | median) $(cut -d' ' -f2 <"$1" | sort -g | tail -1)"; }
printf '%-28s %10s %14s\n' command median_s peak_KiB
printf '%-28s %10s %14s\n' "wavio convert -j 1" $(summary "$work/j1")
printf '%-28s %10s %14s\n' "wavio convert -j 2" $(summary "$work/j2")
((have_sox)) && printf '%-28s %10s %14s\n' "xargs -P 2 sox (per file)" $(summary "$work/sx")
echo "speed-up -j 2 over -j 1 (median of ratios): $(median <"$work/r12")"
((have_sox)) && echo "xargs -P 2 sox time / -j 2 time (median of ratios): $(median <"$work/rsx")"
exit 0
