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
bin=$top/build/bin
started=()

say() { printf 'bench-idle: %s\n' "$*" >&2; }
fail() {
  say "$*"
  exit 1
}
source "$top/scripts/processes.sh"

# The machine's file-system filter runs while a sync root is registered there, so it outlives
# the programs: ended here (by the id its state names, when that process is still this
# machine's filter), and before the machine root is removed, which it would write into.
end_filter() {
  local pid
  pid=$(sed -n 's/.*"pid"[^0-9]*\([0-9][0-9]*\).*/\1/p' "$root/filter/state.json" 2>/dev/null | head -1 || true)
  [ -n "$pid" ] && { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF "qmfilter $root" && end_process "$pid"
  return 0
}

# The sync program through its pipe first, then the service doubles and the rest by id.
stop_all() {
  [ -n "${corvane:-}" ] && alive "$corvane" && QM_MACHINE_ROOT=$root timeout 10 "$bin/qmclient" quit >/dev/null 2>&1
  local pid
  for pid in $(QM_MACHINE_ROOT=$root "$bin/servicetool" show 2>/dev/null |
    sed -n 's/.*"processId"[^0-9]*\([0-9][0-9]*\).*/\1/p'); do
    end_process "$pid"
  done
  for pid in "${started[@]}"; do end_process "$pid"; done
  end_filter
}
trap stop_all EXIT

# Waits until the command succeeds, at most the given seconds: wait_for SECONDS WHAT COMMAND...
wait_for() {
  local until=$(($(date +%s) + $1)) what=$2
  shift 2
  while ! "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$until" ] || fail "gave up waiting for $what"
    sleep 0.5
  done
}

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target all --parallel "${QM_JOBS:-$(nproc)}" >/dev/null

end_filter
rm -rf "$root"
mkdir -p "$root/drive_c/Windows/System32"
export QM_MACHINE_ROOT=$root QT_QPA_PLATFORM=offscreen
cp "$bin/taskkill.exe" "$bin/regsvr32.exe" "$root/drive_c/Windows/System32/"
ln -s "$bin/libqmstandin.so" "$root/drive_c/Windows/System32/libqmstandin.so"
printf '{"signatureSalt": "%s", "downloadKey": "%s"}\n' "$(openssl rand -hex 32 | cut -c1-37)" \
  "$(openssl rand -hex 16 | cut -c1-24)" >"$root/settings.json"
chmod 600 "$root/settings.json"

# Folders of about 1,000 files.
"$bin/localcloud" generate --files "$files" --depth 1 --width $((files / 1000 > 1 ? files / 1000 - 1 : 1)) \
  --min-size 0 --max-size 4000 --seed 11 >/dev/null || fail "the tree could not be generated"
"$bin/localcloud" serve >"$work/localcloud.out" 2>"$work/localcloud.err" &
started+=($!)
wait_for 30 "localcloud" test -s "$work/localcloud.out"
"$bin/qmclient" seed --first-use >"$work/qmclient.out" 2>&1 || fail "qmclient seed failed (see $work/qmclient.out)"

"$bin/Corvane.exe" >"$work/corvane.out" 2>&1 &
corvane=$!
started+=("$corvane")
log_has() { grep -qF -- "$1" "$root"/drive_c/Users/*/AppData/Roaming/Halvory/CPP/Logs/Brevan.Provider.log; }
wait_for 600 "the initial sync" log_has "所有未同步文件检索完成"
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
