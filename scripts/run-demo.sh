#!/usr/bin/env bash
# The system's main job: sets up the machine, builds everything and shows what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
echo
echo "Programs built (build/bin): the system's deliverables and the tools of the emulated machine"
found=0
for f in build/bin/*; do
  [ -e "$f" ] || continue
  found=1
  echo "  $(basename "$f")"
done
[ "$found" = 1 ] || echo "  (none yet)"
echo "Test programs (build/tests):"
for f in build/tests/*; do
  if [ -f "$f" ] && [ -x "$f" ]; then echo "  $(basename "$f")"; fi
done
