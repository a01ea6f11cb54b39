#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time on its committed corpus.
# New inputs go to a scratch folder, never into fuzz/corpus/; a target that finds a failure
# leaves its input in the current folder (crash-*, leak-*, timeout-*) and the script fails.
# Usage: scripts/run-fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
build=build/fuzz/fuzz
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The reader targets share the corpus folder named after them; the others theirs.
targets=(read_mono_s16 read_stereo_s16 read_mono_u8 read_stereo_u8 read_mono_mulaw
         read_mono_alaw read_mono_ima_adpcm round_trip stream_reader metadata)
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  echo "fuzz_$target: ${seconds} s"
  "$build/fuzz_$target" "$scratch/$target" "fuzz/corpus/$target" -dict=fuzz/wave.dict \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    2>"$scratch/$target.log" || {
      tail -n 40 "$scratch/$target.log"
      echo "fuzz_$target failed" >&2
      exit 1
    }
done
