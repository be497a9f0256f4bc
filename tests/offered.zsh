# Types LINE and a tab into an interactive zsh whose completion system loads from DIR, and
# appends every candidate the completion offers to OUT, one a line.
# Usage: zsh -f offered.zsh DIR OUT LINE
zmodload zsh/zpty
local dir=$1 out=$2 line=$3 shown
zpty shell zsh -f -i
zpty -w shell "PS1= PS2= RPS1=; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -d ${(q)out}.dump"
# Calls with -O, -A or -D only ask which words would match; the others add candidates.
zpty -w shell "compadd() {
  if (( \${@[(I)-[OAD]*]} )); then builtin compadd \"\$@\"; return; fi
  local -a added; builtin compadd -A added \"\$@\"; print -rl -- \$added >> ${(q)out}
  builtin compadd \"\$@\"
}"
# Keys typed before the line editor takes the terminal may be thrown away when it switches
# the terminal's mode, so the tab waits until the editor says it reads keys.
# (The marker is written in two halves so that the echo of this command does not show it.)
zpty -w shell "bindkey '^I' complete-word; zle-line-init() { print -n RE''ADY }; zle -N zle-line-init"
zpty -r shell shown '*READY*'
zpty -n -w shell "$line"$'\t'
# Once the line is cleared and the next command has run, the completion is over.
zpty -w shell $'\C-uprint -r DONE'
while zpty -r shell shown; do [[ $shown == *DONE* ]] && break; done
zpty -d shell
