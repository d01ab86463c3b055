#!/usr/bin/env bash
# The system's main job on one emulated machine, as real processes: the local cloud serves a
# generated tree, the outer client logs in with the main sync root registered, Corvane.exe syncs
# it (placeholders), a file is hydrated and compared, a local edit is uploaded, server changes
# arrive over WSS and are applied; then a summary, a screenshot and a clean stop, and last the
# screenshots of every window (scripts/screenshots.sh, into build/screenshots).
#
#   bash scripts/run-demo.sh [--keep] [--port N] [--no-build]
#   bash scripts/run-demo.sh --stop        stops what a run with --keep left running
#
# Everything lives in build/demo: the machine root (machine/), the processes' output (*.out),
# the ids of the processes it started (pids) and the screenshot (screenshot.png).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
demo=$top/build/demo
root=$demo/machine
pids_file=$demo/pids
bin=$top/build/bin
data=$root/localcloud
started_at=$(date +%s)

keep=0
build=1
port=0
stop_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --no-build) build=0 ;;
    --stop) stop_only=1 ;;
    --port)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || { echo "run-demo: --port takes a number" >&2; exit 2; }
      port=$2
      shift ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-demo: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

say() { printf 'run-demo: %s\n' "$*"; }
fail() {
  printf 'run-demo: %s\n' "$*" >&2
  exit 1
}

# --- the processes this run started, by id ----------------------------------------------------

source "$top/scripts/processes.sh"

remember() { echo "$1 $2" >>"$pids_file"; } # name pid

pid_of() { awk -v name="$1" '$1 == name { pid = $2 } END { print pid }' "$pids_file" 2>/dev/null; }

# The processes that belong to the machine root: the file-system filter's pair (worker and
# keeper, started by the stand-in with the root as their first argument) and any program started
# with the root as its QM_MACHINE_ROOT.
machine_pids() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "${dir#/proc/}" != "$$" ] && [ "${dir#/proc/}" != "$BASHPID" ] || continue
    of_machine "$dir" && echo "${dir#/proc/}"
  done
}

# Whether the process in /proc/PID has the root as its first argument or its QM_MACHINE_ROOT.
# Read with builtins only: a program run here would carry the script's QM_MACHINE_ROOT itself.
of_machine() {
  local item n=0
  while IFS= read -r -d '' item; do
    n=$((n + 1))
    [ "$n" = 2 ] || continue
    [ "$item" = "$root" ] && return 0
    break
  done 2>/dev/null <"$1/cmdline"
  while IFS= read -r -d '' item; do
    [ "$item" = "QM_MACHINE_ROOT=$root" ] && return 0
  done 2>/dev/null <"$1/environ"
  return 1
}

# Ends every process of the machine root. The filter's pair ends together on one SIGTERM, and a
# worker ended alone is started again by its keeper: so each round ends what is left, until none.
end_machine_processes() {
  local pid round
  for round in 1 2 3; do
    local left=()
    for pid in $(machine_pids); do left+=("$pid"); done
    [ "${#left[@]}" -gt 0 ] || return 0
    for pid in "${left[@]}"; do end_process "$pid"; done
  done
  local rest
  rest=$(machine_pids)
  [ -z "$rest" ] || say "processes of $root are still running: ${rest//$'\n'/ }"
}

# The pids of the service doubles the machine's service manager started.
service_pids() {
  [ -d "$root" ] || return 0
  QM_MACHINE_ROOT=$root "$bin/servicetool" show 2>/dev/null |
    sed -n 's/.*"processId"[^0-9]*\([0-9][0-9]*\).*/\1/p' || true
}

# Stops everything: the sync program first through its pipe ("quitBrevan"), then by id.
stop_all() {
  if [ ! -f "$pids_file" ]; then
    end_machine_processes
    return 0
  fi
  local corvane
  corvane=$(pid_of corvane)
  if alive "$corvane"; then
    QM_MACHINE_ROOT=$root timeout 10 "$bin/qmclient" quit >/dev/null 2>&1 || true
    for _ in $(seq 150); do
      alive "$corvane" || break
      sleep 0.1
    done
    alive "$corvane" && say "Corvane.exe did not quit within 15 s; ending it"
  fi
  local pid
  for pid in $(service_pids); do end_process "$pid"; done
  for name in corvane localcloud xvfb; do end_process "$(pid_of "$name")"; done
  end_machine_processes
  rm -f "$pids_file"
}

if [ "$stop_only" = 1 ]; then
  [ -f "$pids_file" ] || { say "nothing is running"; exit 0; }
  stop_all
  say "stopped"
  exit 0
fi

# --- a fresh machine ---------------------------------------------------------------------------

if [ -f "$pids_file" ]; then
  while read -r name pid; do
    if alive "$pid"; then
      fail "an earlier run is still running ($name, process $pid): stop it with 'bash scripts/run-demo.sh --stop'"
    fi
  done <"$pids_file"
  rm -f "$pids_file"
fi
if [ "$port" != 0 ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "port $port is in use; choose another with --port, or leave --port out to take a free one"
fi
# Qt's programs (the build's image drawing, Corvane.exe, screengrab) keep their runtime files in
# XDG_RUNTIME_DIR, a folder of the user's own (mode 0700); without one each warns and falls back
# to a folder in /tmp. A login session sets it; this run otherwise gives them a folder of its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$demo/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" || fail "the runtime folder $XDG_RUNTIME_DIR cannot be made"
fi
# The packages first (quick when all are there), so that a fresh machine gets Xvfb and xwininfo.
bash scripts/setup.sh || fail "the set-up failed: see its output above"
[ "$build" = 0 ] || bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && ! command -v Xvfb >/dev/null; then
  fail "no display (DISPLAY is not set) and no Xvfb, though the set-up installs xvfb: install it or set DISPLAY"
fi
command -v xwininfo >/dev/null || fail "no xwininfo, though the set-up installs x11-utils: install it"
for program in bin/localcloud bin/qmclient bin/cftool bin/servicetool bin/Corvane.exe bin/taskkill.exe \
  bin/regsvr32.exe host/screengrab; do
  [ -x "$top/build/$program" ] || fail "build/$program is missing: build first (bash scripts/build.sh)"
done

if [ -e "$root" ]; then
  say "removing the machine root of an earlier run ($root)"
  end_machine_processes
  rm -rf "$root" || fail "the stale machine root $root cannot be removed"
fi
mkdir -p "$root/drive_c/Windows/System32"
: >"$pids_file"
export QM_MACHINE_ROOT=$root
cp "$bin/taskkill.exe" "$root/drive_c/Windows/System32/taskkill.exe"
cp "$bin/regsvr32.exe" "$root/drive_c/Windows/System32/regsvr32.exe"
ln -s "$bin/libqmstandin.so" "$root/drive_c/Windows/System32/libqmstandin.so"
# The secrets shared by the sync program and the service, made for this machine only.
salt=$(openssl rand -hex 32 | cut -c1-37)
key=$(openssl rand -hex 16 | cut -c1-24)
printf '{"signatureSalt": "%s", "downloadKey": "%s"}\n' "$salt" "$key" >"$root/settings.json"
chmod 600 "$root/settings.json"

trap 'echo; say "interrupted; stopping everything"; stop_all; exit 130' INT TERM
trap '[ "$keep" = 1 ] || stop_all' EXIT

# Waits until the command succeeds, at most the given seconds: wait_for SECONDS WHAT COMMAND...
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local until=$(($(date +%s) + seconds))
  while ! "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$until" ] || fail "gave up waiting ${seconds} s for $what"
    sleep 0.2
  done
}

# --- the display -------------------------------------------------------------------------------

if [ -z "${DISPLAY:-}" ]; then
  number=99
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
    [ "$number" -lt 200 ] || fail "no free X display number between 99 and 199"
  done
  Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >"$demo/xvfb.out" 2>&1 &
  remember xvfb $!
  export DISPLAY=":$number"
  wait_for 20 "Xvfb on $DISPLAY" test -e "/tmp/.X11-unix/X$number"
  say "Xvfb on display $DISPLAY"
fi

# --- the cloud service and the login -----------------------------------------------------------

tree=$("$bin/localcloud" generate --files 300 --depth 3 --width 4 --min-size 0 --max-size 40000 --cjk 0.2 \
  --blank 0.15 --seed 7) || fail "the tree could not be generated"
tree_files=$(sed -n 's/.*"files":\([0-9]*\).*/\1/p' <<<"$tree")
tree_bytes=$(sed -n 's/.*"bytes":\([0-9]*\).*/\1/p' <<<"$tree")
say "generated /Sync: $tree_files files, $tree_bytes bytes"

"$bin/localcloud" serve --port "$port" >"$demo/localcloud.out" 2>"$demo/localcloud.err" &
remember localcloud $!
for _ in $(seq 150); do
  [ -s "$demo/localcloud.out" ] || ! alive "$(pid_of localcloud)" && break
  sleep 0.2
done
if [ ! -s "$demo/localcloud.out" ]; then
  grep -qi "in use\|bind" "$demo/localcloud.err" && fail "port $port is in use; choose another with --port, or leave --port out"
  fail "localcloud did not start within 30 s (see $demo/localcloud.err)"
fi
say "localcloud serves $(head -c 200 "$demo/localcloud.out")"

"$bin/qmclient" seed --first-use >"$demo/qmclient.out" 2>&1 || fail "qmclient seed failed (see $demo/qmclient.out)"
say "$(tail -1 "$demo/qmclient.out"), main sync root C:\\SyncDisk registered"

# --- the sync program --------------------------------------------------------------------------

"$bin/Corvane.exe" >"$demo/corvane.out" 2>&1 &
remember corvane $!
log_file() {
  local f
  for f in "$root"/drive_c/Users/*/AppData/Roaming/Halvory/CPP/Logs/Brevan.Provider.log; do
    [ -f "$f" ] && echo "$f" && return 0
  done
  return 1
}
log_has() { local f; f=$(log_file) && [ -n "$f" ] && grep -qF -- "$1" "$f"; }
wait_for 30 "Corvane.exe's application pipe" "$bin/qmclient" is-synchronising
"$bin/qmclient" show-window >/dev/null || fail "show-window was refused"
say "Corvane.exe runs (process $(pid_of corvane)); the sync space window is shown"

sync_root=$root/drive_c/SyncDisk
wait_for 120 "the initial sync's scan" log_has "所有未同步文件检索完成"
local_files=$(find "$sync_root/Sync" -type f | wc -l)
local_bytes=$(find "$sync_root/Sync" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
say "initial sync done: $local_files files, $local_bytes bytes on disk (the server holds $tree_files)"

windows_path() { local p=${1#"$root/drive_c"}; printf 'C:%s' "${p//\//\\}"; }
placeholders=0
while IFS= read -r -d '' f; do
  "$bin/cftool" dump "$(windows_path "$f")" 2>/dev/null | grep -q '"isPlaceholder": true' && placeholders=$((placeholders + 1))
done < <(find "$sync_root/Sync" -type f -print0)
[ "$placeholders" = "$tree_files" ] || fail "$placeholders placeholders for $tree_files server files"

# The server's bytes of a file, by its path below the sync root ("Sync/a/b").
server_bytes() {
  local parent=0 part id=""
  IFS='/' read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    id=$(sqlite3 "$data/cloud.db" "SELECT id FROM items WHERE parent_id=$parent AND name='${part//\'/\'\'}'")
    [ -n "$id" ] || return 1
    parent=$id
  done
  sqlite3 "$data/cloud.db" "SELECT writefile('$2', content) FROM items WHERE id=$id" >/dev/null
}

# A plain Linux cat of the placeholder: the machine's filter holds it while Corvane.exe hydrates.
hydrate=$(find "$sync_root/Sync" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
timeout 120 cat "$hydrate" >"$demo/hydrated-copy.bin" 2>"$demo/cat.out" || fail "cat of the placeholder failed (see $demo/cat.out)"
server_bytes "${hydrate#"$sync_root/"}" "$demo/server-copy.bin" || fail "the server has no ${hydrate#"$sync_root"}"
cmp -s "$demo/hydrated-copy.bin" "$demo/server-copy.bin" || fail "the bytes cat read differ from the server's"
cmp -s "$hydrate" "$demo/server-copy.bin" || fail "the hydrated bytes differ from the server's"
hydrated_bytes=$(stat -c %s "$hydrate")
say "hydrated ${hydrate#"$sync_root/"} with cat: $hydrated_bytes bytes, equal to the server's"

# A local edit: the file is appended to (which hydrates it first), and its upload appears in
# the service's request log.
edited=$(find "$sync_root/Sync" -mindepth 3 -type f -print -quit)
printf 'edited by the demo at %s\n' "$(date -u +%FT%TZ)" >>"$edited"
uploads_before=$(grep -c '"/svc/mount/upload"' "$data/requests.jsonl" || true)
relative=${edited#"$sync_root/"}
uploaded() { server_bytes "$relative" "$demo/server-edit.bin" && cmp -s "$edited" "$demo/server-edit.bin"; }
wait_for 60 "the upload of the edited file" uploaded
uploads=$(grep -c '"/svc/mount/upload"' "$data/requests.jsonl" || true)
say "edited $relative: uploaded, the server's bytes equal the local ones"

# Server-side changes: each is pushed over WSS and applied to the sync root.
pushes=0
server_change() { # WHAT LOCAL-TEST localcloud arguments...
  local what=$1 check=$2
  shift 2
  "$bin/localcloud" "$@" >/dev/null || fail "localcloud $1 failed"
  wait_for 60 "the push of: $what" bash -c "$check"
  pushes=$((pushes + 1))
  say "server $what: applied"
}
moved=$(find "$sync_root/Sync" -mindepth 2 -maxdepth 2 -type f -print -quit)
moved_name=$(basename "$moved")
moved_server="/${moved#"$sync_root/"}"
server_change "add of /Sync/from the server.txt" "test -f '$sync_root/Sync/from the server.txt'" \
  add "/Sync/from the server.txt" --content "made on the server"
server_change "rename to 'renamed on the server.txt'" "test -f '$sync_root/Sync/renamed on the server.txt'" \
  rename "/Sync/from the server.txt" "renamed on the server.txt"
server_change "move of $moved_server to /Sync" "test -f '$sync_root/Sync/$moved_name'" move "$moved_server" /Sync
server_change "delete of /Sync/renamed on the server.txt" "test ! -e '$sync_root/Sync/renamed on the server.txt'" \
  delete "/Sync/renamed on the server.txt"

# While Corvane.exe is stopped, a plain rm and mv change the sync root: the machine's journal
# recorder keeps them, and the next start sends them to the server. The server deletes a third
# file meanwhile: the next start's listing no longer holds it, and its placeholder goes.
items() { sqlite3 "$data/cloud.db" "SELECT count(*) FROM items"; }
corvane=$(pid_of corvane)
QM_MACHINE_ROOT=$root timeout 10 "$bin/qmclient" quit >/dev/null 2>&1 || fail "Corvane.exe refused to quit"
wait_for 30 "Corvane.exe to quit" bash -c "! kill -0 $corvane 2>/dev/null"
offline=()
while IFS= read -r -d '' f; do
  [ "$f" = "$edited" ] || [ "$f" = "$hydrate" ] || [ "$(basename "$f")" = "$moved_name" ] || offline+=("$f")
  [ "${#offline[@]}" -lt 3 ] || break
done < <(find "$sync_root/Sync" -mindepth 2 -type f -print0)
[ "${#offline[@]}" = 3 ] || fail "no three files to change while Corvane.exe is stopped"
items_before=$(items)
removed=${offline[0]#"$sync_root/"}
renamed_from=${offline[1]#"$sync_root/"}
renamed_to="$(dirname "$renamed_from")/renamed while stopped.txt"
gone=${offline[2]#"$sync_root/"}
rm "${offline[0]}" || fail "rm of $removed failed"
mv "${offline[1]}" "$sync_root/$renamed_to" || fail "mv of $renamed_from failed"
"$bin/localcloud" delete "/$gone" >/dev/null || fail "localcloud delete of /$gone failed"
say "Corvane.exe stopped; rm $removed, mv to $renamed_to, and the server deleted $gone"
"$bin/Corvane.exe" >>"$demo/corvane.out" 2>&1 &
remember corvane $!
wait_for 30 "Corvane.exe's application pipe after the restart" "$bin/qmclient" is-synchronising
"$bin/qmclient" show-window >/dev/null || fail "show-window was refused after the restart"
followed() {
  ! server_bytes "$removed" "$demo/offline-check.bin" && ! server_bytes "$renamed_from" "$demo/offline-check.bin" &&
    server_bytes "$renamed_to" "$demo/offline-check.bin"
}
wait_for 120 "the server to follow the changes made while Corvane.exe was stopped" followed
placeholder_gone() { [ ! -e "${offline[2]}" ]; }
wait_for 60 "the placeholder of the file the server deleted while Corvane.exe was stopped to go" placeholder_gone
[ "$(items)" = "$((items_before - 2))" ] || fail "the server holds $(items) items, expected $((items_before - 2))"
say "restarted: the server deleted $removed and renamed $renamed_from; $gone went from the sync root; nothing else went"

# The screenshot: the sync space window once it is on the screen, has drawn and has settled
# (screengrab --wait), and a picture at least the window's size, so never an empty screen.
window_size=(814 661) # the sync space window's content, without its shadow
sync_space_shown() { # a viewable top-level window of at least that size
  local id
  while read -r id; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done < <(xwininfo -root -children 2>/dev/null | awk -v w="${window_size[0]}" -v h="${window_size[1]}" '
    /^ +0x/ { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, g, /[x+-]/); if (g[1] >= w && g[2] >= h) print $1 } }')
  return 1
}
wait_for 30 "the sync space window on the screen" sync_space_shown
rm -f "$demo/screenshot.png"
"$top/build/host/screengrab" --trim --wait 30 "$demo/screenshot.png" ||
  fail "the screenshot could not be taken (an empty screen is never written)"
read -r shot_width shot_height < <("$top/build/host/screengrab" --check "$demo/screenshot.png") ||
  fail "the screenshot shows nothing"
[ "${shot_width:-0}" -ge "${window_size[0]}" ] && [ "${shot_height:-0}" -ge "${window_size[1]}" ] ||
  fail "the screenshot (${shot_width:-?} x ${shot_height:-?}) holds no sync space window"
say "screenshot of the sync space window: ${shot_width} x ${shot_height}"

seconds=$(($(date +%s) - started_at))
echo
echo "Summary"
printf '  %-22s %s\n' "server files" "$tree_files" "placeholders" "$placeholders" "bytes hydrated" "$hydrated_bytes" \
  "uploads" "$((uploads - uploads_before))" "pushes applied" "$pushes" "changes while stopped" 3 "seconds" "$seconds" \
  "screenshot" "build/demo/screenshot.png"
echo

if [ "$keep" = 1 ]; then
  say "left running on machine root $root (display $DISPLAY); stop it with: bash scripts/run-demo.sh --stop"
  trap - INT TERM
  exit 0
fi
stop_all
say "stopped everything it started"
say "the windows' screenshots (scripts/screenshots.sh, log in build/demo/screenshots.log)"
# The screenshots' tests make machine roots of their own: none may start a process on the demo's.
env -u QM_MACHINE_ROOT bash "$top/scripts/screenshots.sh" >"$demo/screenshots.log" 2>&1 || fail "the windows' screenshots failed: see build/demo/screenshots.log"
say "screenshots of the windows in build/screenshots"
end_machine_processes
[ -z "$(machine_pids)" ] || fail "processes of the machine root are still running after the stop"
