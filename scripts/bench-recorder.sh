#!/usr/bin/env bash
# The change-journal recorder's cost to programs that write, outside the drives and inside one,
# against the same writes without a recorder (needs root: the recorder needs CAP_SYS_ADMIN).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target recorder-cost --parallel "${QM_JOBS:-$(nproc)}" >/dev/null
exec build/bench/recorder-cost "$@"
