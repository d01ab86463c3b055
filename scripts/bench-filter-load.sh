#!/usr/bin/env bash
# The load figures of the machine's file-system filter (run by hand; needs root and a kernel
# with fanotify pre-content events): 10,000 placeholders read once each by find -exec cat, and
# a filter started on 100,000 placeholders (its marking time, resident size, slab growth).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target filter-load qmfilter --parallel "$(nproc)" >/dev/null
exec build/bench/filter-load
