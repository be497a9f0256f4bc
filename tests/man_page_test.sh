#!/usr/bin/env bash
# The man page is free of groff warnings and names every option and subcommand of the program,
# with the same help texts, as the program's own help shows them.
# Usage: man_page_test.sh PROGRAM MAN_PAGE
set -euo pipefail
program=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

lint=$(groff -man -ww -z "$page" 2>&1)
[[ -z $lint ]] || fail "groff reports: $lint"

# The page as a reader sees it, without hyphenation and with each paragraph on one line.
text=$(groff -man -Tutf8 -rHY=0 -rLL=2000n -P-cbou "$page" | tr -s ' \n' '  ')
has() { [[ $text == *"$1"* ]] || fail "the man page lacks: $1"; }

has "$("$program" --help | head -n 1)"  # the about text
commands=$("$program" --help | sed -n '/^commands:/,/^$/s/^  \([a-z]*\) .*/\1/p')
[[ -n $commands ]] || fail "no subcommands found in the program's help"
for help_of in "" $commands; do
  # Rows of the help's sections: "  NAMES  DESCRIPTION"; each name and description must appear.
  while IFS= read -r row; do
    names=${row%%  *}
    description=$(sed -E 's/ \(default: [^)]*\)$//' <<< "${row#*  }")
    for name in $names; do
      name=${name%,}
      name=${name#[<[]}
      has "${name%[]>]}"
    done
    has "$description"
  done < <("$program" $help_of --help | grep '^  ' | sed -E 's/^ +//; s/ {2,}/  /')
done
# The OPTIONS and COMMANDS sections have one entry for each option and subcommand, in the
# order of the help: an entry is a .TP paragraph whose tag starts with the name.
entries() {
  awk -v section="$1" '/^\.SH / { in_section = ($2 == section) }
    in_section && tagged { gsub(/"|\\/, "", $2); print $2 } { tagged = ($1 == ".TP") }' "$page" |
    paste -sd " "
}
listed=$(entries COMMANDS)
[[ $listed == "$(paste -sd " " <<< "$commands")" ]] || fail "COMMANDS lists '$listed', not '$commands'"
options=$("$program" --help | sed -n '/^options:/,/^$/s/^ *\(-[^ ,]*\).*/\1/p' | paste -sd " ")
listed=$(entries OPTIONS)
[[ $listed == "$options" ]] || fail "OPTIONS lists '$listed', not '$options'"
echo "man page: no warnings, $(wc -w <<< "$commands") subcommands and their options covered"
