#!/usr/bin/env bash
# Takes the screenshots of the windows: builds the tree, then runs every test labelled
# "screenshots" on an Xvfb screen of 1920x1080 and leaves the pictures in build/screenshots.
# Extra arguments go to ctest (e.g. -R settings).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p build/screenshots
cd build
# Tests that start their own Xvfb use it; the others find this one through DISPLAY.
QM_SCREENSHOT_DIR="$PWD/screenshots" xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest -L screenshots --output-on-failure "$@"
echo "Screenshots in $PWD/screenshots:"
ls -1 screenshots
