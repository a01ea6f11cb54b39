#!/usr/bin/env bash
# pshift's peak memory on a 4.5 GiB input: seven hours of speech-like 16-bit stereo at 48 kHz
# (1,207,959,600 frames, RF64 since its data passes 2^31 bytes; the stretched signal passes 2^31
# samples), shifted an octave up into an RF64 output of the same size. Beside it, pshift and
# soundstretch (`-pitch=12`) on the first 10 minutes of the same speech, a RIFF file that both
# read (soundstretch does not read RF64): the goal is a peak under 16 MiB on the long input, the
# same as on the short one. One run of each; the long one takes minutes. The files (9 GiB at
# once) go into a fresh folder inside DIR (the system's temporary folder by default), removed
# at the end.
#
#   bench/pshift_rf64_bench.sh [BUILD_DIR] [DIR]     (default build/release)
set -euo pipefail
build=${1:-build/release}
pshift=$build/pshift/pshift
make_speech=$build/bench/make_speech
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
require_built "$pshift" "$make_speech"
if [[ -n ${2:-} ]]; then
  work=$(mktemp -d "$2/pshift_rf64_bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
soundstretch=$(command -v soundstretch || true)

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %12s %14s\n' run seconds peak
"$make_speech" 600 48000 "$work/short.wav" 2
read -r t m < <(measure "$pshift" "$work/short.wav" "$work/short_up.wav")
printf '%-22s %12s %10s KiB\n' "pshift 10 min" "$t" "$m"
if [[ -n $soundstretch ]]; then
  read -r t m < <(measure "$soundstretch" "$work/short.wav" "$work/short_st.wav" -pitch=12)
  printf '%-22s %12s %10s KiB\n' "soundstretch 10 min" "$t" "$m"
else
  echo "soundstretch not found (Debian package soundstretch; this script installs nothing)"
fi
rm -f "$work"/*.wav

"$make_speech" 25165.825 48000 "$work/long.wav" 2
read -r t m < <(measure "$pshift" "$work/long.wav" "$work/long_up.wav")
printf '%-22s %12s %10s KiB\n' "pshift 4.5 GiB" "$t" "$m"
bytes=$(stat -c %s "$work/long_up.wav" 2>/dev/null || echo 0)
echo "output: $bytes bytes, $(head -c 4 "$work/long_up.wav" 2>/dev/null || echo none)"
awk -v m="$m" 'BEGIN { print (m < 16384 ? "peak under 16 MiB: yes" : "peak under 16 MiB: NO") }'
