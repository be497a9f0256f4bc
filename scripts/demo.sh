#!/usr/bin/env bash
# Sets everything up, builds the program and the stand-in daemons, and runs the program's
# main job against them: the health report, the listings, a short chat, one-shot prompts, the
# JSON output, then the service's status around a start and a stop of the whole broker through
# the stand-in supervisor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target kwel_rizoduro kwel_stand_in

bin=build/dev/apps/kwel_rizoduro/kwel_rizoduro
sockets=$(mktemp -d /tmp/kwel-demo.XXXXXX)
export KWEL_SOCKET_DIR="$sockets" KWEL_PROC_SOCKET="$sockets/kwel_proc/rpc.sock"
mkdir -p "$sockets/kwel_rizoduro" "$sockets/kwel_proc"

build/dev/testing/kwel_stand_in --broker "$sockets/kwel_rizoduro/rpc.sock" \
  --supervisor "$KWEL_PROC_SOCKET" &
stand_in=$!
trap 'kill "$stand_in" 2>/dev/null; wait "$stand_in" 2>/dev/null; rm -rf "$sockets"' EXIT
for _ in $(seq 100); do
  [[ -S "$sockets/kwel_rizoduro/rpc.sock" && -S "$KWEL_PROC_SOCKET" ]] && break
  sleep 0.05
done

# None of these reads standard input: ask with words would take whatever is piped in.
run() {
  echo
  echo "\$ kwel_rizoduro $*"
  "$bin" "$@" </dev/null
}
# For status, whose exit status is its answer.
run_status() {
  local status=0
  run "$@" || status=$?
  echo "(exit status $status)"
}
run health
run models
run tools
echo
echo "\$ printf 'Hello there\nquit\n' | kwel_rizoduro chat -u -m gpt-4o-mini"
printf 'Hello there\nquit\n' | "$bin" chat -u -m gpt-4o-mini 2>&1
run ask What is a broker
echo
echo "\$ printf 'Summarise this' | kwel_rizoduro ask -m gpt-4o-mini"
printf 'Summarise this' | "$bin" ask -m gpt-4o-mini
echo
echo "\$ printf 'def add(a, b):\n    return a - b\n' | kwel_rizoduro ask -s \"You review code.\" \"Review this change\""
printf 'def add(a, b):\n    return a - b\n' | "$bin" ask -s "You review code." "Review this change"
run --json health
run --json models
run_status status
run --start
run_status status
run_status --json status
run --stop
run_status status
