#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (ccache is used when present).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DQM_WERROR=$werror >/dev/null
else
  cmake -S . -B build -DQM_WERROR=$werror >/dev/null
fi
cmake --build build --parallel "${QM_JOBS:-$(nproc)}"
