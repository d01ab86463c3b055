#!/usr/bin/env bash
# The idle cost of the sync program: the local cloud serves a generated tree, the outer client
# logs in with the main sync root registered, Corvane.exe (Qt offscreen) makes the placeholders;
# once its initial sync is over, a quiet stretch is sampled: the CPU used by Corvane.exe and by
# the machine's file-system filter that its registered root keeps running (percent of one core,
# together), and their resident sizes (the largest seen). Prints BENCH lines beside the goals.
#
#   bash scripts/bench-idle.sh [FILES [SECONDS]]     (100000 files, 60 seconds)
#   bash scripts/bench-idle.sh 100000 660            (the long mode: 11 minutes take in the
#                                                     10-minute journal refresh and rebuild)
#
# Everything lives in build/bench-idle (the machine root, the processes' output); everything it
# started is stopped at the end, by process id.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
files=${1:-100000}
seconds=${2:-60}
work=$top/build/bench-idle
root=$work/machine
name=bench-idle
source "$top/scripts/bench-machine.sh"

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target all --parallel "${QM_JOBS:-$(nproc)}" >/dev/null

prepare_machine

# Folders of about 1,000 files.
start_synced "$files" 1000 0 4000 11
synced=$(find "$root/drive_c/SyncDisk/Sync" -type f | wc -l)
[ "$synced" -ge "$files" ] || fail "$synced files on disk after the initial sync, $files on the server"
say "initial sync of $synced files done; sampling $seconds quiet seconds"
sleep 5 # what the end of the initial sync set off

# The filter this machine's registered root keeps running (its id from the filter's state).
filter_pid() { sed -n 's/.*"pid"[^0-9]*\([0-9][0-9]*\).*/\1/p' "$root/filter/state.json" 2>/dev/null | head -1; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
alive "$corvane" || fail "Corvane.exe ended"
filter=$(filter_pid)
alive "$filter" || fail "no filter runs for the machine root"
first=$(ticks "$corvane")
filter_first=$(ticks "$filter")
peak=$(resident_kib "$corvane")
filter_peak=$(resident_kib "$filter")
for _ in $(seq "$seconds"); do
  sleep 1
  alive "$corvane" || fail "Corvane.exe ended while it was sampled"
  [ "$(filter_pid)" = "$filter" ] && alive "$filter" || fail "the filter ended or was replaced while it was sampled"
  now=$(resident_kib "$corvane")
  [ "$now" -gt "$peak" ] && peak=$now
  now=$(resident_kib "$filter")
  [ "$now" -gt "$filter_peak" ] && filter_peak=$now
done
used=$(($(ticks "$corvane") - first))
filter_used=$(($(ticks "$filter") - filter_first))
hz=$(getconf CLK_TCK)
awk -v used="$used" -v fused="$filter_used" -v hz="$hz" -v seconds="$seconds" -v peak="$peak" \
  -v fpeak="$filter_peak" -v files="$files" 'BEGIN {
  cpu = 100 * (used + fused) / hz / seconds
  printf "BENCH|idle Corvane.exe and filter, %d files synced, %d s: CPU of one core|%.2f %% (filter %.2f %%)|1 %% (goal)|%.2f\n", files, seconds, cpu, 100 * fused / hz / seconds, cpu / 1
  printf "BENCH|idle Corvane.exe, %d files synced, %d s: resident size|%.1f MiB|150 MiB (goal)|%.2f\n", files, seconds, peak / 1024, peak / 1024 / 150
  printf "BENCH|idle filter, %d files synced, %d s: resident size|%.1f MiB|150 MiB (the goal of Corvane.exe)|%.2f\n", files, seconds, fpeak / 1024, fpeak / 1024 / 150
}'
