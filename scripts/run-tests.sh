#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite. A test that fails is run
# once more before it counts as failed; the run's end lists every test that failed its first try.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
bash ../scripts/ctest-first-tries.sh --output-on-failure --parallel "$(nproc)" --repeat until-pass:2
