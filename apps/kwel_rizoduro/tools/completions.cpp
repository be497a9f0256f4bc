// Writes the program's bash, zsh and fish completions, made from its command-line table, into
// the directory named by its one argument. The build runs it, so the completions cannot drift
// from the parser.
#include <algorithm>
#include <boost/describe/enum_to_string.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "output.hpp"
#include "request_fields.hpp"

namespace kwel::cli {
namespace {

// One place where options stand: before the subcommand (no name) or after one.
struct Place {
  std::string_view name;
  // Pointers, not copies: zsh_option recognises the help flag by its address, so every level must
  // hold the address of the one help_flag object.
  std::vector<const Option*> options;  // the help flag last
  std::span<const Positional> positionals;
};

// A name that the scripts use without quotes.
std::string_view plain(std::string_view name) {
  // Lower-case letters, digits, "_" and "-" pass; an empty name, a capital, a dot or a space
  // throws. The exception travels up to main, which then writes no script at all.
  const bool ok = !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!ok) throw std::runtime_error("not a plain name: '" + std::string(name) + "'");
  return name;
}

// Puts the level before the subcommand first and the subcommands after it in the table's order.
// zsh() relies on this: it takes front() for the top level and everything after it for the
// subcommands.
std::vector<Place> levels(const CommandLine& line) {
  std::vector<Place> all;
  // A null command stands for the level before the subcommand, which has an empty name and no
  // positionals.
  const auto add = [&](const Command* command) {
    auto options = options_of(line, command);
    options.push_back(&help_flag);
    // Only the check matters here, so the returned view is dropped: a long name that could not
    // stand unquoted in a script stops the generation.
    for (const auto* option : options) plain(option->long_name);
    all.push_back({command == nullptr ? "" : plain(command->name), std::move(options),
                   command == nullptr ? std::span<const Positional>{} : command->positionals});
  };
  add(nullptr);
  for (const auto* command : subcommands(line)) add(command);
  return all;
}

// The short spelling comes first when there is one, as in "-m", "--model". zsh_option depends on
// that order when it gives the two spellings different suffixes.
std::vector<std::string> spellings(const Option& option) {
  std::vector<std::string> all;
  if (option.short_name != '\0') all.push_back(std::string{'-', option.short_name});
  all.push_back("--" + std::string(option.long_name));
  return all;
}

// The kind's name in the scripts: the enumerator's own.
std::string_view kind_name(ValueKind kind) {
  // The bash script uses these names both where it sets "kind" and where it tests it. Its template
  // spells "path" and "command" out by hand, so those two enumerators cannot be renamed without
  // changing the template too.
  return boost::describe::enum_to_string(kind, "");
}

// Values that only the broker knows. The completions ask the program itself for them
// (`--json LIST`) and offer the string at FIELD of each entry of the result's LIST.
struct LiveValues {
  ValueKind kind;
  // Serves twice: as the subcommand run after --json and as the key of the array in the document
  // that it prints. An entry works only where the two are the same word.
  std::string_view list;
  std::string_view field;
};
constexpr LiveValues live_values[] = {{ValueKind::model, "models", "id"},
                                      {ValueKind::tool, "tools", "name"}};

// The pointer leads into the static table above and stays valid; null means that the broker is not
// asked about this kind.
const LiveValues* live_of(ValueKind kind) {
  const auto found = std::ranges::find(live_values, kind, &LiveValues::kind);
  return found == std::end(live_values) ? nullptr : &*found;
}

// Values that the program itself knows: the keys of the chat request's optional fields.
struct FixedValues {
  ValueKind kind;
  // Called while the scripts are being made, so the words are written into them; live values are
  // fetched at each completion instead.
  std::vector<std::string_view> (*values)();
};
constexpr FixedValues fixed_values[] = {{ValueKind::field, request_field_keys}};

// The values offered for `kind` as they are, one word each; none when the program does not
// know them.
std::vector<std::string> fixed_of(ValueKind kind) {
  // An empty result is also the signal by which zsh_action and fish_values go on to look for
  // another source of values.
  std::vector<std::string> values;
  const auto found = std::ranges::find(fixed_values, kind, &FixedValues::kind);
  if (found == std::end(fixed_values)) return values;
  for (const auto value : found->values()) values.emplace_back(plain(value));
  return values;
}

// Reads the program's JSON document with `-v list=LIST -v field=FIELD` and prints the values,
// one a line. Records end at each quote, so strings come whole (an escaped quote joins two
// records) and structure is read between them. The broker is not trusted with the command
// line: only values made of characters that no shell acts on are offered.
constexpr std::string_view live_values_awk = R"(BEGIN { RS = "\"" }
in_string {
  word = word $0
  if (match($0, /\\+$/) && RLENGTH % 2 == 1) { word = word "\""; next }
  in_string = 0
  if (kind[depth] == "{" && want_key[depth]) key[depth] = word
  else if (depth == 3 && key[1] == list && kind[2] == "[" && kind[3] == "{" && key[3] == field && word ~ /^[A-Za-z0-9_.:\/@+%,=-]+$/) print word
  word = ""
  next
}
{
  for (i = 1; i <= length($0); i++) {
    c = substr($0, i, 1)
    if (c == "{" || c == "[") { kind[++depth] = c; want_key[depth] = c == "{"; key[depth] = "" }
    else if (c == "}" || c == "]") depth--
    else if (c == ":") want_key[depth] = 0
    else if (c == ",") want_key[depth] = kind[depth] == "{"
  }
  in_string = 1
})";

// Text inside single quotes of bash or zsh, where nothing is special but the quote itself.
std::string_view single_quotable(std::string_view text) {
  // A quote would end the quoted text early and leave the rest to the shell as code, so generation
  // stops instead. Backslashes may stay as they are in bash and zsh; fish reads them even inside
  // single quotes, which is why it gets its text through fish_text.
  if (text.find('\'') != std::string_view::npos) throw std::runtime_error("a quote in quoted text");
  return text;
}

// A spelling of an option that takes a value: the kind of its first word and how many words.
struct Valued {
  std::string spelling;
  ValueKind kind;
  std::size_t words;
  // Lets valued_spellings compare what one spelling takes on two levels, the kind and the number
  // of words included.
  friend bool operator==(const Valued&, const Valued&) = default;
};

// The shells look for the subcommand without knowing the level, so an option must take the
// same value (or none) wherever it stands.
std::vector<Valued> valued_spellings(const std::vector<Place>& all) {
  // Flags are recorded too, with an empty optional. Without them, a spelling that is a flag on one
  // level and takes a value on another would go unnoticed. A vector keeps the order of first
  // appearance, so the same table gives the same scripts.
  std::vector<std::pair<std::string, std::optional<Valued>>> seen;
  for (const auto& level : all) {
    for (const auto* option : level.options) {
      for (const auto& spelling : spellings(*option)) {
        const auto valued =
            option->value_name.empty()
                ? std::nullopt
                : std::optional<Valued>({spelling, option->kind, value_words(*option)});
        const auto found = std::ranges::find(seen, spelling, &decltype(seen)::value_type::first);
        if (found == seen.end()) {
          seen.emplace_back(spelling, valued);
        } else if (found->second != valued) {
          // An example: if "-m" took one word before the subcommand and none after it, a script
          // could not tell whether the word after "-m" is its value or the subcommand.
          throw std::runtime_error(spelling + " takes different values on different levels");
        }
      }
    }
  }
  // Flags have done their part in the comparison and are dropped; callers see only the spellings
  // that take a value.
  std::vector<Valued> valued;
  for (const auto& [spelling, value] : seen) {
    if (value) valued.push_back(*value);
  }
  return valued;
}

// The spellings of the options whose value takes `words` words.
std::vector<std::string> taking(const std::vector<Valued>& valued, std::size_t words) {
  std::vector<std::string> spellings;
  for (const auto& option : valued) {
    if (option.words == words) spellings.push_back(option.spelling);
  }
  return spellings;
}

std::size_t most_words(const std::vector<Valued>& valued) {
  // Stays 0 when no option takes a value, and then the callers' loops, which count from 1, do not
  // run.
  std::size_t most = 0;
  for (const auto& option : valued) most = std::max(most, option.words);
  return most;
}

// The names of an option's value words: "KEY VALUE" for two.
std::vector<std::string> value_names(const Option& option) {
  std::vector<std::string> names;
  std::string_view rest = option.value_name;
  while (!rest.empty()) {
    // The last name has no space after it, so find gives npos and min turns that into the end of
    // the text. "KEY VALUE" yields "KEY" and drops four characters, then yields "VALUE" and drops
    // the remaining five. The second min keeps remove_prefix within the view when there is no
    // space left to drop.
    const std::size_t space = std::min(rest.find(' '), rest.size());
    names.emplace_back(rest.substr(0, space));
    rest.remove_prefix(std::min(space + 1, rest.size()));
  }
  return names;
}

std::vector<std::string> command_names(const CommandLine& line) {
  std::vector<std::string> names;
  for (const auto* command : subcommands(line)) names.emplace_back(command->name);
  return names;
}

// Fills in "@NAME@" placeholders.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // Pairs are applied in the order given, and the search goes on behind each inserted value, so a
  // value holding its own placeholder is not expanded again. A placeholder of an earlier pair
  // would stay as text: the callers fill PROGRAM first, and the pieces they generate therefore
  // spell the program's name out themselves.
  for (const auto& [name, value] : values) {
    const std::string placeholder = "@" + name + "@";
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// The placeholders on lines of their own receive whole lines with their indentation but without
// the final newline. On splitting at "=": "--model=gp" arrives as "--model", "=", "gp", so cur is
// "gp", prev is "=", and prev is then moved one word further back to "--model". With the cursor
// right behind the "=", cur is the "=" itself and is emptied, so that every value matches.
constexpr std::string_view bash_script =
    R"(# bash completion for @PROGRAM@                                -*- shell-script -*-
# Made from the program's command-line table when the program is built.

_@PROGRAM@() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="@COMMANDS@"
    local command="" arguments=0 kind="" options="" i word

    # "--option=VALUE" comes as three words, the "=" in the middle.
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # The first word that is neither an option nor an option's value is the subcommand.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
@SKIPS@
            -*) ;;
            *)
                if [[ -z $command ]]; then command=$word; else ((arguments++)); fi ;;
        esac
    done

    # The word is an option's value, an option, or an argument.
    case $prev in
@VALUE_KINDS@
    esac
    if [[ -z $kind && $cur == -* ]]; then
        case $command in
@OPTIONS@
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    if [[ -z $kind ]]; then
        case $command:$arguments in
            :*) kind=command ;;
@ARGUMENTS@
        esac
    fi
    case $kind in
        path)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        command)
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
@FIXED_KINDS@
@LIVE_KINDS@
    esac
}

# What the broker knows, asked of the program with --json on the socket the line names; nothing
# when the broker does not answer within two seconds.
# Usage: _@PROGRAM@_live LIST FIELD
_@PROGRAM@_live() {
    local socket=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == --socket ]] || continue
        [[ ${COMP_WORDS[i + 1]} == "=" ]] && ((i++))
        socket=(--socket "${COMP_WORDS[i + 1]}")
    done
    timeout 2 @PROGRAM@ "${socket[@]}" --json "$1" </dev/null 2>/dev/null |
        awk -v list="$1" -v field="$2" '@AWK@'
}
complete -F _@PROGRAM@ @PROGRAM@
)";

// Turns the table into the arms of the script's case statements: which kind an option's value has,
// how many words to skip, and what each level offers. The template holds all the control flow.
std::string bash(const CommandLine& line) {
  const auto all = levels(line);
  const auto valued = valued_spellings(all);
  // Groups the spellings by the kind of their value, so that each kind gets one arm in the script.
  std::vector<std::pair<ValueKind, std::vector<std::string>>> by_kind;
  for (const auto& option : valued) {
    auto found = std::ranges::find(by_kind, option.kind, &decltype(by_kind)::value_type::first);
    // The iterator is taken from insert because growing the vector invalidates the old one; the
    // line below needs it to point at the new group.
    if (found == by_kind.end()) found = by_kind.insert(found, {option.kind, {}});
    found->second.push_back(option.spelling);
  }
  // For an option of kind model spelled "-m" and "--model" the arm reads "-m | --model) kind=model
  // ;;". The script matches it against the word before the cursor.
  std::string value_kinds;
  for (const auto& [kind, of_kind] : by_kind) {
    value_kinds +=
        "        " + join(of_kind, " | ") + ") kind=" + std::string(kind_name(kind)) + " ;;\n";
  }
  // An option's value words are skipped when looking for the subcommand; the first may come
  // after "=".
  std::string skips;
  // The arm leaves i on the last value word, and the script's own i++ then steps past it. For
  // "--model", "=", "gpt" the test moves i to "=", adding 1 moves it to "gpt", and the loop goes
  // on behind that.
  for (std::size_t words = 1; words <= most_words(valued); ++words) {
    const auto spellings = taking(valued, words);
    // An arm without a pattern would be a syntax error in bash, so a number of words that no
    // option takes gets none.
    if (spellings.empty()) continue;
    skips += "            " + join(spellings, " | ") +
             ")\n                [[ ${COMP_WORDS[i + 1]} == \"=\" ]] && ((i++))\n"
             "                ((i += " +
             std::to_string(words) + ")) ;;\n";
  }
  std::string fixed_kinds;
  for (const auto& fixed : fixed_values) {
    fixed_kinds += "        " + std::string(kind_name(fixed.kind)) +
                   ")\n            mapfile -t COMPREPLY < <(compgen -W \"" +
                   join(fixed_of(fixed.kind), " ") + "\" -- \"$cur\") ;;\n";
  }
  std::string options;
  std::string arguments;
  for (const auto& level : all) {
    std::vector<std::string> words;
    for (const auto* option : level.options) {
      for (auto& spelling : spellings(*option)) words.push_back(std::move(spelling));
    }
    // Before the subcommand the script's $command is empty, and only the quoted empty pattern
    // matches that.
    const std::string pattern = level.name.empty() ? "\"\"" : std::string(level.name);
    options += "            " + pattern + ") options=\"" + join(words, " ") + "\" ;;\n";
    for (std::size_t i = 0; i < level.positionals.size(); ++i) {
      // A variadic positional is the last one: every later argument is one of its words.
      const auto& positional = level.positionals[i];
      // The label is matched against "$command:$arguments": the first positional of "ask" gets
      // "ask:0", or "ask:*" if it is variadic. bash takes the first arm that matches, so the
      // numbered positionals must come before the variadic one, as they do in the table's order.
      arguments += "            " + std::string(level.name) + ":" +
                   (positional.variadic ? "*" : std::to_string(i)) +
                   ") kind=" + std::string(kind_name(positional.kind)) + " ;;\n";
    }
  }
  std::string live_kinds;
  // The command substitution is written into the script unexpanded, so the program is asked when
  // the user completes, not when the script is loaded.
  for (const auto& live : live_values) {
    live_kinds += "        " + std::string(kind_name(live.kind)) +
                  ")\n            mapfile -t COMPREPLY < <(compgen -W \"$(_" +
                  std::string(plain(line.program)) + "_live " + std::string(live.list) + " " +
                  std::string(live.field) + ")\" -- \"$cur\") ;;\n";
  }
  // Each block ends with a newline that the template already supplies. pop_back needs a non-empty
  // string: the help flag on every level ensures that for the options, the two tables above for
  // the fixed and live kinds, and the first two blocks need at least one option that takes a
  // value. Only the arguments may be empty, hence the test.
  value_kinds.pop_back();
  skips.pop_back();
  options.pop_back();
  if (!arguments.empty()) arguments.pop_back();
  fixed_kinds.pop_back();
  live_kinds.pop_back();
  return fill(std::string(bash_script), {{"PROGRAM", std::string(plain(line.program))},
                                         {"COMMANDS", join(command_names(line), " ")},
                                         {"SKIPS", skips},
                                         {"VALUE_KINDS", value_kinds},
                                         {"FIXED_KINDS", fixed_kinds},
                                         {"OPTIONS", options},
                                         {"ARGUMENTS", arguments},
                                         {"LIVE_KINDS", live_kinds},
                                         {"AWK", std::string(single_quotable(live_values_awk))}});
}

// The raw string has a delimiter of its own because the script contains a parenthesis followed by
// a double quote, which would end a plain one. The script copies the whole line into line_words
// before _arguments runs, since the "*::" entry narrows words to the subcommand's part.
constexpr std::string_view zsh_script = R"zsh(#compdef @PROGRAM@
# Made from the program's command-line table when the program is built.

# What the broker knows, asked of the program with --json on the socket the line names; nothing
# when the broker does not answer within two seconds. The words of the whole line are in
# $line_words, since those of a subcommand start at the subcommand.
# Usage: _@PROGRAM@_live [COMPADD-OPTION...] LIST FIELD (as _arguments calls an action)
(( $+functions[_@PROGRAM@_live] )) || _@PROGRAM@_live() {
  local list=$argv[-2] field=$argv[-1] i
  local -a socket values
  argv[-2,-1]=()
  for ((i = 2; i < $#line_words; i++)); do
    case $line_words[i] in
      --socket) socket=(--socket ${(Q)line_words[i + 1]}) ;;
      --socket=*) socket=(--socket ${(Q)line_words[i]#--socket=}) ;;
    esac
  done
  values=(${(f)"$(timeout 2 @PROGRAM@ $socket --json $list </dev/null 2>/dev/null |
    awk -v list=$list -v field=$field '@AWK@')"})
  compadd "$@" -a values
}

local curcontext=$curcontext state state_descr line ret=1
local -a line_words=("${words[@]}")
local -a commands=(
@COMMANDS@
)

# Options after the subcommand are the subcommand's to read, its level's below.
_arguments -C -A "-*" \
@OPTIONS@
  '1: :->command' \
  '*:: :->argument' && ret=0

if [[ $state == argument ]]; then
  curcontext=${curcontext%:*:*}:@PROGRAM@-$words[1]:
  state=
  case $words[1] in
@LEVELS@
  esac
fi
[[ $state == command ]] && _describe -t commands '@PROGRAM@ command' commands && ret=0
return ret
)zsh";

// Text inside a single-quoted argument of _arguments or _describe: the characters that
// separate the parts of an _arguments entry lose their meaning.
std::string zsh_text(std::string_view text) {
  // The quote is closed, written escaped and opened again; the other special characters get a
  // backslash. "it's [x]" becomes "it'\''s \[x\]". The caller supplies the surrounding quotes.
  std::string quoted;
  for (const char c : text) {
    if (c == '\'') {
      quoted += R"('\'')";
      continue;
    }
    if (c == '\\' || c == '[' || c == ']' || c == ':') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

std::string zsh_action(ValueKind kind, std::string_view program) {
  // A list in parentheses is offered by _arguments as it stands. A live kind gives a function call
  // instead, and _arguments puts its compadd options before the two words given here, so the
  // function reads LIST and FIELD from the end of its arguments.
  if (const auto fixed = fixed_of(kind); !fixed.empty()) return "(" + join(fixed, " ") + ")";
  if (const auto* live = live_of(kind)) {
    return "_" + std::string(program) + "_live " + std::string(live->list) + " " +
           std::string(live->field);
  }
  switch (kind) {
    case ValueKind::path:
      return "_files";
    case ValueKind::command:
      // A state rather than a function: _arguments sets $state to "command", and the last test in
      // the script then describes the subcommands. That serves the top level and any subcommand
      // that takes a command name.
      return "->command";
    default:
      return " ";  // nothing to offer: the message alone
  }
}

// Builds one _arguments entry. An unrepeatable option "-m", "--model" with value name MODEL and
// help "Model" gives '(-m --model)'{-m+,--model=}'[Model]:MODEL:ACTION', where ACTION comes from
// zsh_action.
std::string zsh_option(const Option& option, std::string_view program) {
  const auto names = spellings(option);
  const bool valued = !option.value_name.empty();
  // A value of one word may be attached: "-mgpt", "--model=gpt".
  const bool attached = valued && value_words(option) == 1;
  std::string spec;
  // Tested first, as the help flag excludes all other options and arguments, not just its own
  // spellings.
  if (&option == &help_flag) {
    spec = "'(- *)'";  // help ends the command line
  } else if (option.repeatable) {
    // No exclusion list here, so both spellings are still offered after one has been used;
    // otherwise using one spelling withdraws the other as well.
    spec = "'*'";
  } else if (names.size() > 1) {
    spec = "'(" + join(names, " ") + ")'";
  }
  if (names.size() > 1) {
    // The braces must stand outside the quotes, so that zsh expands them into one entry for each
    // spelling. "+" lets a value follow the short spelling directly, "=" lets it follow the long
    // one after an equals sign; both still accept it as the next word.
    spec += "{" + names[0] + (attached ? "+" : "") + "," + names[1] + (attached ? "=" : "") + "}'";
  } else {
    spec += "'" + names[0] + (attached ? "=" : "");
  }
  spec += "[" + zsh_text(option.help) + "]";
  if (valued) {
    const auto words = value_names(option);
    // The option's kind describes its first word only. Later words count as plain text: their name
    // is shown and nothing is offered.
    for (std::size_t i = 0; i < words.size(); ++i) {
      spec += ":" + zsh_text(words[i]) + ":" +
              (i == 0 ? zsh_action(option.kind, program) : zsh_action(ValueKind::text, program));
    }
  }
  return spec + "'";
}

std::string zsh_positional(const Positional& positional, std::string_view program) {
  // _arguments reads "*:" as all remaining arguments, ":" as a required one and "::" as an
  // optional one. Variadic is tested first, so whether such a positional is required makes no
  // difference here.
  const std::string_view start = positional.variadic ? "*:" : positional.required ? ":" : "::";
  return "'" + std::string(start) + zsh_text(positional.name) + " (" + zsh_text(positional.help) +
         "):" + zsh_action(positional.kind, program) + "'";
}

std::string zsh(const CommandLine& line) {
  const auto all = levels(line);
  const std::string_view program = plain(line.program);
  std::string commands;
  for (const auto* command : subcommands(line)) {
    // _describe splits an entry at its first unescaped colon, so the one between name and
    // description is added after zsh_text has escaped those inside them.
    commands += "  '" + zsh_text(command->name) + ":" + zsh_text(command->about) + "'\n";
  }
  // Needs at least one subcommand in the table, as pop_back must not meet an empty string.
  commands.pop_back();
  std::string top;
  for (const auto* option : all.front().options) {
    top += "  " + zsh_option(*option, program) + " \\\n";
  }
  // Takes off the newline but leaves the backslash: in the template more arguments of the same
  // _arguments call follow, and the continuation must reach them.
  top.pop_back();
  std::string levels_text;
  // Skips the top level, whose options have just gone into the first _arguments call. Each other
  // level becomes an arm with a call of its own, chosen by the subcommand's name.
  for (const auto& level : std::span(all).subspan(1)) {
    std::vector<std::string> specs;
    specs.reserve(level.options.size() + level.positionals.size());
    for (const auto* option : level.options) specs.push_back(zsh_option(*option, program));
    for (const auto& positional : level.positionals) {
      specs.push_back(zsh_positional(positional, program));
    }
    levels_text += "    " + std::string(level.name) + ")\n      _arguments -C \\\n        " +
                   join(specs, " \\\n        ") + " && ret=0 ;;\n";
  }
  levels_text.pop_back();
  return fill(std::string(zsh_script), {{"PROGRAM", std::string(program)},
                                        {"COMMANDS", commands},
                                        {"OPTIONS", top},
                                        {"LEVELS", levels_text},
                                        {"AWK", std::string(single_quotable(live_values_awk))}});
}

// Here SKIPS stands directly before an "else if", so its text keeps its final newline and may be
// empty. AWK stands without quotes because fish_text brings them. In the counting function, value
// holds how many words still belong to the last option: 2 after one that takes KEY VALUE, then one
// less for each word passed.
constexpr std::string_view fish_script = R"(# fish completion for @PROGRAM@
# Made from the program's command-line table when the program is built.

# Succeeds when the word being completed comes after the subcommand $argv[1] ("" when there is
# none yet) and, given $argv[2], is its argument number $argv[2] (from 0); given a third
# word too, that number or any later one.
function __@PROGRAM@_at
    set -l command ""
    set -l arguments 0
    set -l value 0
    for word in (commandline -opc)[2..-1]
        if test $value -gt 0
            set value (math $value - 1)
@SKIPS@        else if not string match -q -- '-*' $word
            if test -z "$command"
                set command $word
            else
                set arguments (math $arguments + 1)
            end
        end
    end
    test "$command" = "$argv[1]"; or return
    set -q argv[2]; or return 0
    test $arguments -eq $argv[2]; or begin; set -q argv[3]; and test $arguments -gt $argv[2]; end
end

# What the broker knows, asked of the program with --json on the socket the line names; nothing
# when the broker does not answer within two seconds.
# Usage: __@PROGRAM@_live LIST FIELD
function __@PROGRAM@_live
    set -l socket
    set -l words (commandline -opc)
    for i in (seq (count $words))
        switch $words[$i]
            case --socket
                set -q words[(math $i + 1)]; and set socket --socket $words[(math $i + 1)]
            case '--socket=*'
                set socket --socket (string replace -r -- '^--socket=' '' $words[$i])
        end
    end
    timeout 2 @PROGRAM@ $socket --json $argv[1] </dev/null 2>/dev/null |
        awk -v list=$argv[1] -v field=$argv[2] @AWK@
end

complete -c @PROGRAM@ -f
@LINES@)";

std::string fish_text(std::string_view text) {
  // Unlike zsh_text this adds the outer quotes itself. Inside them fish gives meaning to the
  // backslash and the quote alone, so "it's" becomes 'it\'s'.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// What fish offers for a value: files, the subcommands, what the broker knows, or nothing.
std::string fish_values(ValueKind kind, const std::string& commands, const std::string& program) {
  // The result is a piece of a "complete" command, flag included, and empty when there is nothing
  // to offer. The commands argument must come already quoted.
  if (const auto fixed = fixed_of(kind); !fixed.empty()) return "-a " + fish_text(join(fixed, " "));
  if (const auto* live = live_of(kind)) {
    // The single quotes keep the call from running while the script is loaded; fish evaluates it
    // when it needs the candidates.
    return "-a " + fish_text("(__" + program + "_live " + std::string(live->list) + " " +
                             std::string(live->field) + ")");
  }
  switch (kind) {
    case ValueKind::path:
      // Turns file names back on for this place, since the script switches them off for the whole
      // program with "complete -f".
      return "-F";
    case ValueKind::command:
      return "-a " + commands;
    default:
      return "";
  }
}

std::string fish(const CommandLine& line) {
  const auto all = levels(line);
  const std::string program(plain(line.program));
  const std::string commands = fish_text(join(command_names(line), " "));
  // An option's value words are skipped when counting the arguments.
  const auto valued = valued_spellings(all);
  std::string skips;
  for (std::size_t words = 1; words <= most_words(valued); ++words) {
    const auto spellings = taking(valued, words);
    if (spellings.empty()) continue;
    // Each group adds a branch to the chain in the counting function; an option with one value
    // word sets value to 1, and the next word is then passed over.
    skips += "        else if contains -- $word " + join(spellings, " ") +
             "\n            set value " + std::to_string(words) + "\n";
  }

  std::string lines;
  // Adds one line to the script, valid only where the __PROGRAM_at function succeeds. The
  // condition is quoted as a whole because -n takes it as a single word and fish runs it later.
  const auto complete = [&](const std::string& condition, const std::string& rest) {
    lines += "complete -c " + program + " -n " + fish_text("__" + program + "_at " + condition) +
             " " + rest + "\n";
  };
  for (const auto& level : all) {
    // The empty pair of quotes survives inside the quoted condition and reaches the function as an
    // empty first argument, meaning that no subcommand has been seen yet.
    const std::string at = level.name.empty() ? "\"\"" : std::string(level.name);
    for (const auto* option : level.options) {
      std::string rest;
      if (option->short_name != '\0') rest += "-s " + std::string{option->short_name} + " ";
      rest += "-l " + std::string(option->long_name) + " ";
      if (!option->value_name.empty()) {
        // -x: a value, and no files unless the kind offers them.
        const auto values = fish_values(option->kind, commands, program);
        // -x is -r together with -f, so it would forbid the files that a path needs; a path
        // therefore takes -r and gets -F from fish_values.
        rest += option->kind == ValueKind::path ? "-r " : "-x ";
        if (!values.empty()) rest += values + " ";
      }
      complete(at, rest + "-d " + fish_text(option->help));
    }
    if (level.name.empty()) {
      // One line for each subcommand, not one list, so that each can carry its own description.
      for (const auto* command : subcommands(line)) {
        complete(at, "-a " + std::string(command->name) + " -d " + fish_text(command->about));
      }
    }
    for (std::size_t i = 0; i < level.positionals.size(); ++i) {
      const auto& positional = level.positionals[i];
      // The number is the argument's position from 0, and the mere presence of a third word makes
      // it a lower bound: "ask 0 more" holds for every argument of "ask", "ask 0" for the first
      // alone.
      const std::string where = at + " " + std::to_string(i) + (positional.variadic ? " more" : "");
      // With file names off for the program, a positional without values needs no line: nothing is
      // offered there anyway.
      if (const auto values = fish_values(positional.kind, commands, program); !values.empty()) {
        complete(where, values);
      }
    }
  }
  return fill(std::string(fish_script), {{"PROGRAM", program},
                                         {"SKIPS", skips},
                                         {"LINES", lines},
                                         {"AWK", fish_text(live_values_awk)}});
}

}  // namespace
}  // namespace kwel::cli

int main(int argc, char** argv) {
  // Wrong usage ends with status 2, any failure while making or writing the scripts with status 1,
  // so that the build can stop on either.
  if (argc != 2) {
    std::cerr << "usage: kwel_completions DIRECTORY\n";
    return 2;
  }
  using namespace kwel::cli;
  const std::filesystem::path directory = argv[1];
  try {
    std::filesystem::create_directories(directory);
    const std::string program(command_line.program);
    // All three texts are complete before the first file is opened, so a table that one of the
    // shells cannot take leaves earlier scripts untouched. zsh finds a completion function by a
    // file name with a leading underscore, fish by the command's name with ".fish".
    const std::pair<std::string, std::string> scripts[] = {
        {program + ".bash", bash(command_line)},
        {"_" + program, zsh(command_line)},
        {program + ".fish", fish(command_line)},
    };
    for (const auto& [name, text] : scripts) {
      std::ofstream file(directory / name, std::ios::binary);
      file << text;
      // The text may sit in the stream's buffer until the flush, so only then does a full disk
      // show. A file that could not be opened is caught here too, as its stream is already in a
      // failed state. Scripts written before the failure stay in place.
      if (!file.flush()) throw std::runtime_error("cannot write " + (directory / name).string());
    }
  } catch (const std::exception& e) {
    std::cerr << "kwel_completions: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
