#!/usr/bin/env bash
# The README's run command on a machine without the display packages: the run installs them
# and runs to its end, leaves no process of its machine root behind, and a second run right
# after the first finds nothing in its way. Removes and reinstalls Debian packages, so it needs
# root; without root it is skipped (exit 77).
set -uo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
root=$top/build/demo/machine

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: skipped, needs root to remove and reinstall packages"
  exit 77
fi

fail() {
  echo "fresh-machine: $*" >&2
  exit 1
}

# The processes whose first argument is the demo's machine root (the filter's pair) or whose
# QM_MACHINE_ROOT names it.
left_over() {
  local dir
  for dir in /proc/[0-9]*; do
    [ -r "$dir/environ" ] 2>/dev/null || continue
    if tr '\0' '\n' <"$dir/cmdline" 2>/dev/null | sed -n 2p | grep -qxF -- "$root" ||
      tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF -- "QM_MACHINE_ROOT=$root"; then
      echo "${dir#/proc/} $(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)"
    fi
  done
}

export DEBIAN_FRONTEND=noninteractive
apt-get remove -y -qq xvfb x11-utils >/dev/null 2>&1 || fail "xvfb and x11-utils could not be removed"
! command -v Xvfb >/dev/null && ! command -v xwininfo >/dev/null || fail "Xvfb or xwininfo is still there"

for run in first second; do
  # As a root shell outside a login session would run it: no display of the test's, no runtime
  # folder.
  env -u DISPLAY -u QM_MACHINE_ROOT -u XDG_RUNTIME_DIR bash scripts/run-demo.sh --no-build >"build/demo-$run.log" 2>&1
  status=$?
  tail -n 5 "build/demo-$run.log"
  [ "$status" = 0 ] || fail "the $run run exited $status (build/demo-$run.log)"
  grep -q "stopped everything it started" "build/demo-$run.log" || fail "the $run run did not stop what it started"
  ! grep -q "QStandardPaths" "build/demo-$run.log" || fail "the $run run's output holds Qt's warnings: $(grep QStandardPaths "build/demo-$run.log" | head -3)"
  sleep 2
  rest=$(left_over 2>/dev/null)
  [ -z "$rest" ] || fail "after the $run run, processes of its machine root still run: $rest"
done
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || fail "the run did not install xvfb and x11-utils"
echo "fresh-machine: both runs installed what they need, ran to their end and left nothing running"
