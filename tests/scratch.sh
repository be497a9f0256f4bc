# Sourced by the install and completion tests after `set -euo pipefail`: a scratch folder
# $work named after the test, and a stand-in daemon, both gone when the test ends; and fail.
# Usage: . scratch.sh NAME
work=$(mktemp -d "/tmp/kwel-$1.XXXXXX")
stand_in_pid=""
cleanup() {
  if [[ -n $stand_in_pid ]]; then kill "$stand_in_pid"; wait "$stand_in_pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_stand_in LOG COMMAND...: runs the stand-in daemon in the background, its output to LOG.
start_stand_in() {
  local log=$1
  shift
  "$@" > "$log" &
  stand_in_pid=$!
}

# wait_for_sockets SOCKET...: waits up to ten seconds for all of them to appear.
wait_for_sockets() {
  local socket missing
  for _ in $(seq 200); do
    missing=""
    for socket in "$@"; do [[ -S $socket ]] || missing=$socket; done
    [[ -z $missing ]] && return
    sleep 0.05
  done
}
