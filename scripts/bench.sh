#!/usr/bin/env bash
# Builds the tree and runs every benchmark: each build/bench/bench_* program, then each script in
# EXTRA_BENCHMARKS. Their "BENCH|measure|figure|baseline|ratio" lines (the baseline is measured
# in the same run) are gathered into one table, headed by the date and the machine's load.
# Exits non-zero only when a benchmark could not run or printed no figure (a low ratio is a
# figure, not a failure). QM_JOBS sets the build's job count.
set -uo pipefail

# Benchmarks that are scripts rather than programs (paths relative to the tree's top).
EXTRA_BENCHMARKS=(scripts/bench-hydration.sh scripts/bench-idle.sh)
EXTRA_BENCHMARKS+=(scripts/bench-recorder.sh scripts/bench-first-read.sh)

cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null || exit 1
fi
cmake --build build --target all --parallel "${QM_JOBS:-$(nproc)}" >/dev/null || { echo "bench.sh: build failed" >&2; exit 1; }

lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
failed=0

run() {
  local name=$1
  shift
  echo "== $name"
  local output
  if ! output=$("$@"); then
    echo "bench.sh: $name failed to run" >&2
    failed=1
  fi
  if ! printf '%s\n' "$output" | grep '^BENCH|' >>"$lines"; then
    echo "bench.sh: $name printed no figure" >&2
    failed=1
  fi
}

for program in build/bench/bench_*; do
  [ -x "$program" ] && run "$(basename "$program")" "$program"
done
for script in "${EXTRA_BENCHMARKS[@]}"; do
  run "$script" bash "$script"
done

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
{
  echo "BENCH|measure|figure|baseline|ratio"
  cat "$lines"
} | awk -F'|' '
  { for (i = 2; i <= 5; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    for (r = 1; r <= NR; r++)
      printf "%-*s  %*s  %*s  %*s\n", width[2], cell[r, 2], width[3], cell[r, 3], width[4], cell[r, 4], width[5], cell[r, 5]
  }'
exit "$failed"
