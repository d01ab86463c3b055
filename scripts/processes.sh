# Sourced by the scripts that start the system's processes: ending them by process id.

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# Ends one process by id: SIGTERM, then SIGKILL after a bounded wait.
end_process() {
  local pid=$1
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    alive "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}
