#!/usr/bin/env bash
# Installs the program into a temporary prefix and asks bash, with bash-completion loading the
# completion from the prefix's share directory, what it offers on a few command lines.
# Usage: bash_completion_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/kwel-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" --component program > /dev/null
mkdir "$work/sockets"
touch "$work/sockets/broker.sock" "$work/sockets/proc.sock"

# The candidates for the last word, sorted, on one line.
offered() {
  XDG_DATA_DIRS=$work/prefix/share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion kwel_rizoduro || exit 3
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    function=$(complete -p kwel_rizoduro | sed -E "s/.*-F ([^ ]+).*/\1/")
    # compopt only works under a real completion; what it sets does not change the candidates.
    "$function" kwel_rizoduro "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ kwel_rizoduro "$@"
}

commands="chat health help models tool tools"
check() {
  local expected=$1
  shift
  [[ $(offered "$@") == "$expected" ]] || fail "after 'kwel_rizoduro $*' offered '$(offered "$@")', not '$expected'"
}
check "$commands" ""
check "--help --model --socket --start --stop -h -m" -
check "--help --model --socket -h -m" chat -
check "--help --model --socket -h -m" --start --socket /x health -
check "health help" --socket /x -m gpt h
check "$commands" help ""
check "" tool ""
check "" -m ""
check "" chat --model ""
check "$work/sockets/broker.sock" --socket "$work/sockets/b"
check "$work/sockets/broker.sock $work/sockets/proc.sock" chat --socket "$work/sockets/"
check "$work/sockets/proc.sock" --socket = "$work/sockets/p"
echo "bash completion: ok"
