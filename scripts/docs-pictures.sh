#!/usr/bin/env bash
# Renews every picture in docs/ from the current tree, so that the README shows the windows as
# they are: sets up and builds, runs the demo (its screenshot of the sync space window, then
# every window's screenshot test, scripts/screenshots.sh) and copies the pictures the README
# shows into docs/. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

# Where each picture of docs/ comes from, below build/.
pictures=(
  "demo/screenshot.png demo-sync-space.png"
  "screenshots/message_type1.png message-window-type1.png"
  "screenshots/settings_over_sync_space.png settings-window.png"
  "screenshots/custom_folder_ready.png custom-folder-window.png"
  "screenshots/firstuse_popup.png firstuse-popup.png"
  "screenshots/firstuse_dialog.png firstuse-dialog.png"
)

bash scripts/setup.sh
bash scripts/build.sh
# No picture of an earlier run may stand in for a missing one.
rm -rf build/screenshots build/demo/screenshot.png
bash scripts/run-demo.sh --no-build

# Every picture is checked before any is copied: none that was not made, cannot be read or
# shows nothing (one colour only) reaches docs/.
for pair in "${pictures[@]}"; do
  read -r from to <<<"$pair"
  [ -s "build/$from" ] || { echo "docs-pictures: build/$from was not made" >&2; exit 1; }
  size=$(build/host/screengrab --check "build/$from") || { echo "docs-pictures: build/$from shows nothing" >&2; exit 1; }
  echo "build/$from: ${size/ / x }"
done
for pair in "${pictures[@]}"; do
  read -r from to <<<"$pair"
  cp "build/$from" "docs/$to"
  echo "docs/$to <- build/$from"
done
