#!/usr/bin/env bash
# Installs the program into a temporary prefix and asks one shell, loading the program's
# completion from the prefix's share directory as it would for a user, what it offers on a few
# command lines; the models and tools it offers come from a stand-in broker.
# Usage: completion_test.sh bash|zsh|fish BUILD_DIR STAND_IN
set -euo pipefail
shell=$1 build=$2 stand_in=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scratch.sh" completion

cmake --install "$build" --prefix "$work/prefix" --component program > /dev/null
share=$work/prefix/share
mkdir "$work/sockets"
touch "$work/sockets/broker.sock" "$work/sockets/proc.sock"

# The completion runs the installed program. By default it finds no broker; one answers in
# $work/live, and one that never answers in $work/hung.
export PATH=$work/prefix/bin:$PATH KWEL_SOCKET_DIR=$work/none
live=$work/live/kwel_rizoduro/rpc.sock hung=$work/hung/rpc.sock
start_stand_in /dev/null "$stand_in" --broker "$live" --hung "$hung"
wait_for_sockets "$live" "$hung"

# The candidates for the end of LINE, one a line.
offered_bash() {
  # Split as readline does: at blanks, and "--socket=PATH" as three words.
  local -a words=()
  local word
  set -f
  for word in $1; do
    if [[ $word == -*=* ]]; then words+=("${word%%=*}" "=" "${word#*=}"); else words+=("$word"); fi
  done
  set +f
  [[ $1 == *" " ]] && words+=("")
  XDG_DATA_DIRS=$share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion kwel_rizoduro || exit 3
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    function=$(complete -p kwel_rizoduro | sed -E "s/.*-F ([^ ]+).*/\1/")
    # compopt only works under a real completion; what it sets does not change the candidates.
    "$function" kwel_rizoduro "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}"' _ "${words[@]}"
}
offered_zsh() {
  : > "$work/offered"
  zsh -f "$here/offered.zsh" "$share/zsh/vendor-completions" "$work/offered" "$1"
  cat "$work/offered"
}
# fish loads a command's completion only for a command it finds.
offered_fish() {
  PATH=$work/prefix/bin:$PATH HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$share \
    fish -c 'complete -C $argv[1]' "$1" | cut -f1
}

compare() {
  local expected=$1 line="kwel_rizoduro $2" got
  got=$("offered_$shell" "$line" | sed "$3" | sort -u | paste -sd " ")
  [[ $got == "$expected" ]] || fail "$shell after '$line' offered '$got', not '$expected'"
}
# The shells name a file in different ways; the part after the last "/" is the file.
check() { compare "$1" "$2" 's|.*/||; /^$/d'; }
# What the broker knows is compared whole.
check_values() { compare "$1" "$2" '/^$/d'; }

commands="ask chat health help models status tool tools"
check "$commands" ""
asking="--file --help --json --model --option --raw --session --socket --system --timeout --usage -f -h -m -o -s -u"
asking_once="--extract --file --help --json --model --option --raw --session --socket --system --timeout --usage -f -h -m -o -s -u -x"
check "--help --json --model --socket --start --stop --timeout -h -m" "-"
check "$asking" "chat -"
check "--help --json --model --socket --timeout -h -m" "--start --socket /x health -"
check "--help -h" "help -"
check "health help" "--socket /x -m gpt h"
check "$commands" "help "
check "broker.sock" "--socket $work/sockets/b"
check "broker.sock proc.sock" "chat --socket $work/sockets/"
check "proc.sock" "--socket=$work/sockets/p"
# -o takes the key of a request field, then a value of any text.
check "temperature tool_choice tools top_a top_k top_logprobs top_p transforms" "chat -o t"
check "max_tokens" "ask --option max_"
check "" "ask -o temperature "
check "$asking_once" "ask -o temperature 0.2 -"
# -f and --session take file paths.
check "broker.sock" "chat --session $work/sockets/b"
check "broker.sock proc.sock" "ask -f $work/sockets/"
check "proc.sock" "ask --file=$work/sockets/p"

models="gpt-4o-mini llama-3.1-8b-instant openrouter/auto"
tools="fetch list_directory read_file search write_file"
KWEL_SOCKET_DIR=$work/live check_values "$models" "-m "
KWEL_SOCKET_DIR=$work/live check_values "gpt-4o-mini" "chat --model g"
KWEL_SOCKET_DIR=$work/live check_values "$tools" "tool "
check_values "$models" "--socket $live ask -m "
check_values "read_file" "tool --socket=$live r"
# No broker, or one that never answers: nothing, once the time limit is up at the latest.
check_values "" "-m "
check_values "" "tool "
check_values "" "--socket $hung chat -m "
echo "$shell completion: ok"
