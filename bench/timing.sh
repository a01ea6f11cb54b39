# What the program benchmarks share: a check that the tools are built, a scratch folder removed
# on exit, a timer and a median. Sourced by bench/*_bench.sh, not run on its own.

# Exits unless every argument is an executable file and /usr/bin/time is there.
require_built() {
  local tool
  for tool in "$@"; do
    [[ -x $tool ]] || { echo "missing $tool: configure with -DWAVIO_BUILD_BENCH=ON and build" >&2; exit 1; }
  done
  [[ -x /usr/bin/time ]] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command once and prints "seconds peak_KiB": wall time to the microsecond from the
# shell's clock (the wrapper's start-up counts the same for every command), peak resident
# memory from /usr/bin/time. The command's own output is dropped.
measure() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$work/time")"
}

# The same and the processor time: "seconds cpu_seconds peak_KiB", cpu_seconds being user and
# system time together (every thread's).
measure_cpu() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  read -r user sys peak <"$work/time"
  echo "$(awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" 'BEGIN { printf "%.4f %.2f", e - s, u + y }') $peak"
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
