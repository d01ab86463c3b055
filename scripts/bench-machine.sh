# Shared by the benchmark scripts that run the whole system on a machine root of their own:
# sourced after the script has set `name`, `top`, `work` (its folder under build) and `root`
# (the machine root inside it). Gives `say`, `fail`, `wait_for`, `end_filter` and, on exit,
# `stop_all`; `prepare_machine` lays a fresh machine root and `start_synced` serves a generated
# tree, logs in and runs Corvane.exe until its initial sync is over (`corvane` is its id).
bin=$top/build/bin
started=()

say() { printf '%s: %s\n' "$name" "$*" >&2; }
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

prepare_machine() {
  end_filter
  rm -rf "$root"
  mkdir -p "$root/drive_c/Windows/System32"
  export QM_MACHINE_ROOT=$root QT_QPA_PLATFORM=offscreen
  cp "$bin/taskkill.exe" "$bin/regsvr32.exe" "$root/drive_c/Windows/System32/"
  ln -s "$bin/libqmstandin.so" "$root/drive_c/Windows/System32/libqmstandin.so"
  printf '{"signatureSalt": "%s", "downloadKey": "%s"}\n' "$(openssl rand -hex 32 | cut -c1-37)" \
    "$(openssl rand -hex 16 | cut -c1-24)" >"$root/settings.json"
  chmod 600 "$root/settings.json"
}

log_has() { grep -qF -- "$1" "$root"/drive_c/Users/*/AppData/Roaming/Halvory/CPP/Logs/Brevan.Provider.log; }

# start_synced FILES PER_FOLDER MIN_SIZE MAX_SIZE SEED: one level of folders of about PER_FOLDER
# files each.
start_synced() {
  local files=$1 per=$2
  "$bin/localcloud" generate --files "$files" --depth 1 --width $((files / per > 1 ? files / per - 1 : 1)) \
    --min-size "$3" --max-size "$4" --seed "$5" >/dev/null || fail "the tree could not be generated"
  "$bin/localcloud" serve >"$work/localcloud.out" 2>"$work/localcloud.err" &
  started+=($!)
  wait_for 30 "localcloud" test -s "$work/localcloud.out"
  "$bin/qmclient" seed --first-use >"$work/qmclient.out" 2>&1 || fail "qmclient seed failed (see $work/qmclient.out)"
  "$bin/Corvane.exe" >"$work/corvane.out" 2>&1 &
  corvane=$!
  started+=("$corvane")
  wait_for 600 "the initial sync" log_has "所有未同步文件检索完成"
}
