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
# Keys typed before the line editor reads them meet the terminal's own line editing, where ^U
# erases the line. The editor is reading once it shows its prompt; no echo of the typed
# commands spells the prompt or the closing marker.
zpty -w shell "bindkey '^I' complete-word; PS1=READ'Y>'"
zpty -r shell shown '*READY>'
zpty -n -w shell "$line"$'\t'
# Once the line is cleared and the next command has run, the completion is over.
zpty -w shell $'\C-uprint -r DO\'\'NE'
while zpty -r shell shown; do [[ $shown == *DONE* ]] && break; done
zpty -d shell
