#!/usr/bin/env bash
# Runs every benchmark in build/bench (build first with scripts/build.sh) at its full size and
# prints their figures as one table: measure, stand-in, raw baseline of the same run, ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
for program in build/bench/bench_*; do
  [ -x "$program" ] || continue
  "$program" | grep '^BENCH|' || echo "BENCH|$(basename "$program") failed|-|-|-"
done | awk -F'|' '
  { rows[NR] = $0; for (i = 2; i <= 5; ++i) if (length($i) > width[i]) width[i] = length($i) }
  END {
    split("measure|stand-in|raw|ratio", head, "|")
    for (i = 2; i <= 5; ++i) if (length(head[i - 1]) > width[i]) width[i] = length(head[i - 1])
    printf "%-*s  %-*s  %-*s  %s\n", width[2], head[1], width[3], head[2], width[4], head[3], head[4]
    for (r = 1; r <= NR; ++r) {
      split(rows[r], f, "|")
      printf "%-*s  %-*s  %-*s  %s\n", width[2], f[2], width[3], f[3], width[4], f[4], f[5]
    }
  }'
