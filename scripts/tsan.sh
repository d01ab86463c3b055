#!/usr/bin/env bash
# Runs the whole CTest suite under the thread sanitizer, in its own build folder (build-tsan).
# Not part of CI: the build and the run take several times as long as the normal ones. Every
# process (children too) writes its reports to build-tsan/tsan-logs; the summary at the end lists
# the failed tests and each distinct race once, by the first own frame of its two stacks.
# Usage: scripts/tsan.sh [ctest -R pattern]
set -uo pipefail
cd "$(dirname "$0")/.."

flags="-fsanitize=thread -g -O1 -fno-omit-frame-pointer"
if [ ! -f build-tsan/CMakeCache.txt ]; then
  cmake -S . -B build-tsan -G Ninja -DQM_WERROR=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    >/dev/null || exit 1
fi
cmake --build build-tsan --parallel "$(nproc)" || { echo "tsan.sh: build failed" >&2; exit 1; }

logs="$PWD/build-tsan/tsan-logs"
rm -rf "$logs" && mkdir -p "$logs"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 history_size=4 log_path=$logs/report"
pattern=()
[ $# -gt 0 ] && pattern=(-R "$1")
(cd build-tsan && ctest -j4 --timeout 1800 "${pattern[@]}" | tee "$logs/ctest.txt")
result=${PIPESTATUS[0]}

echo
echo "== thread-sanitizer summary"
grep -E "tests passed|\*\*\*" "$logs/ctest.txt" | sed 's/^/  /'
reports=$(cat "$logs"/report.* 2>/dev/null | grep -c "^WARNING: ThreadSanitizer" || true)
echo "  reports: ${reports:-0} (in $logs)"
# One line per distinct report: its kind and the first project frame of each of its stacks.
for file in "$logs"/report.*; do
  [ -f "$file" ] || continue
  awk '
    function flush() { if (kind != "") print kind " | " frames }
    /^WARNING: ThreadSanitizer:/ {
      flush(); kind = $0; sub(/^WARNING: ThreadSanitizer: /, "", kind); sub(/ \(pid=.*/, "", kind)
      frames = ""; stacks = 0; taken = 1; next }
    /^  [A-Z].*:$/ { taken = 0; next }
    /^    #[0-9]+ / && !taken && stacks < 2 && kind != "" && $0 !~ /libsanitizer|\/usr\/|<null>/ {
      line = $0; sub(/^    #[0-9]+ /, "", line); sub(/ [^ ]*\//, " ", line); sub(/ \([^)]*\)$/, "", line)
      frames = frames (frames == "" ? "" : " ; ") line; taken = 1; stacks++ }
    END { flush() }' "$file"
done | sort | uniq -c | sort -rn | sed 's/^/  /'
exit "$result"
