#!/usr/bin/env bash
# Hydrates a large placeholder through the whole download path and compares it with curl
# fetching the same location from the same service. Argument: the file size in MiB (256).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target hydration-bench localcloud_program qmfilter --parallel "$(nproc)" >/dev/null
exec build/bench/hydration-bench "${1:-256}"
