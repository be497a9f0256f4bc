// The command line: a constant table of what each subcommand accepts and where each value
// goes, and what a run was asked to do.
//
// Every option and positional of a row is bound to a member of a settings record: the global
// options to `Globals`, a subcommand's own to that subcommand's record, whose handler receives
// it filled in. The parser converts each value to its member's type, so a value that does not
// fit is a usage error before anything runs, and a default stands in the row beside its option.
#pragma once

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/describe/enum.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "terminal.hpp"

namespace kwel::cli {

// What the value of an option or a positional names; the completions offer values by it.
// `field` is the key of an optional field of the chat request.
BOOST_DEFINE_ENUM_CLASS(ValueKind, text, path, model, tool, command, field)

using Words = std::span<const std::string>;

// The settings every run has: the options that may stand before the subcommand.
struct Globals {
  bool start = false;
  bool stop = false;
  std::optional<std::string> socket;
  bool json = false;
  std::optional<std::chrono::milliseconds> timeout;
};

// Reads the words given for one option or positional into a member of type M; gives what the
// value should have been when it cannot. One overload per type a setting may have.
std::expected<void, std::string> read_words(Words words, bool& flag);
std::expected<void, std::string> read_words(Words words, std::string& text);
std::expected<void, std::string> read_words(Words words, std::optional<std::string>& text);
std::expected<void, std::string> read_words(Words words, std::vector<std::string>& all);
std::expected<void, std::string> read_words(Words words,
                                            std::optional<std::chrono::milliseconds>& seconds);

// A settings record's identity, so that a row can be checked to bind its own record only.
template <class S>
inline constexpr char record_id = 0;

// Where the words given for an option or a positional go.
struct Binding {
  const void* record = nullptr;  // &record_id<S>; null: accepted and left unused
  std::expected<void, std::string> (*store)(void* record, Words words) = nullptr;
  // The error of `store` is the whole message, not what the value should have been.
  bool whole_message = false;
};

template <class>
struct member_of;
template <class S, class M>
struct member_of<M S::*> {
  using Record = S;
};

// The binding to `member`, a pointer to a member of the settings record `Record`: its own
// class unless a record inherits the member.
template <auto member, class Record = typename member_of<decltype(member)>::Record>
inline constexpr Binding bind = {&record_id<Record>, [](void* record, Words words) {
                                   return read_words(words, static_cast<Record*>(record)->*member);
                                 }};

// The binding to a member that more than one option fills, each in its own way: `read` takes
// the words and the member, and words its errors whole, since the option alone does not say
// what went wrong (a key, or the value given for it).
template <auto member, auto read, class Record = typename member_of<decltype(member)>::Record>
inline constexpr Binding bind_read = {
    &record_id<Record>,
    [](void* record, Words words) { return read(words, static_cast<Record*>(record)->*member); },
    true};

struct Option {
  char short_name = '\0';  // '\0' when there is none
  std::string_view long_name;
  std::string_view value_name = {};  // empty for a flag; "KEY VALUE" for two words
  std::string_view help;
  std::string_view default_value = {};
  ValueKind kind = ValueKind::text;  // of the value's first word; any others are text
  // Accepted after every subcommand too; the value given after the subcommand wins. Not
  // global: before the subcommand only.
  bool global = false;
  Binding binding = {};
  bool repeatable = false;  // may be given more than once on one level, each one stored
  // The help shows the default, but the handler applies it: the member stays empty unless a
  // value is given, for a handler that must tell the two apart.
  bool default_in_handler = false;
};

// How many words the value of an option that takes one spans: one per word of its value name.
constexpr std::size_t value_words(const Option& option) {
  return 1 + static_cast<std::size_t>(std::ranges::count(option.value_name, ' '));
}

struct Positional {
  std::string_view name;
  std::string_view help;
  bool required = false;
  std::string_view default_value = {};
  ValueKind kind = ValueKind::text;
  bool variadic = false;  // takes every word left; only the last one may
  Binding binding = {};
};

using CommandResult = boost::asio::awaitable<std::expected<void, Error>>;

class LineReader;

// How a run ends when its handler is reached. Most commands keep these; one that reports
// more than success or failure (status, as service managers do) sets its own.
struct ExitStatus {
  int success = 0;
  int failure = 1;  // the error itself is reported as "Error: ..." all the same
};

// What every handler is given besides its own settings: the standard streams with what is
// known of their terminals.
struct Context {
  const Globals& globals;
  LineReader& in;
  Output out;
  Output err;
  ExitStatus& exit;
};

// What runs a subcommand: its handler, with a settings record made and filled for it.
struct Action {
  const void* record;
  std::shared_ptr<void> (*make)();
  CommandResult (*run)(const Context& context, const void* settings);
};

// The action of a handler that takes the settings record S.
template <class S, CommandResult (*handler)(const Context&, const S&)>
inline constexpr Action action = {&record_id<S>,
                                  [] { return std::shared_ptr<void>(std::make_shared<S>()); },
                                  [](const Context& context, const void* settings) {
                                    return handler(context, *static_cast<const S*>(settings));
                                  }};

// One subcommand: all that the parser, the help and the completions know of it, and what
// runs it.
struct Command {
  std::string_view name;
  std::string_view about;
  std::span<const Option> options = {};  // its own; one named like a global option replaces it
  std::span<const Positional> positionals = {};
  const Action* action = nullptr;  // none for help, which the parser answers itself
};

struct CommandLine {
  std::string_view program;
  std::string_view about;
  std::span<const Option> options;    // before the subcommand, in the order of the help
  std::span<const Command> commands;  // in the order of the help; help comes after them
  std::string_view bare_command;      // what a run without a subcommand runs
};

// Whether every row binds members of its own record only: the program's options `Globals`,
// a subcommand's options and positionals that subcommand's record. A global option that a
// subcommand declares again (its -m) takes the value given before the subcommand too.
constexpr bool binds_its_own_records(const CommandLine& line) {
  for (const auto& option : line.options) {
    if (option.binding.record != nullptr && option.binding.record != &record_id<Globals>) {
      return false;
    }
  }
  for (const auto& command : line.commands) {
    const void* own = command.action == nullptr ? nullptr : command.action->record;
    for (const auto& option : command.options) {
      if (option.binding.record != nullptr && option.binding.record != own) return false;
    }
    for (const auto& positional : command.positionals) {
      if (positional.binding.record != nullptr && positional.binding.record != own) return false;
    }
  }
  return true;
}

// The program's own command line; its rows are in commands.cpp.
extern const CommandLine command_line;

// The help subcommand and the help flag, which the parser adds to every command line.
extern const Command help_command;
extern const Option help_flag;

// Every subcommand the parser accepts, help last.
std::vector<const Command*> subcommands(const CommandLine& line);
// The options accepted after `command` (before any subcommand when null), in the order of
// its help, the help flag left out.
std::vector<const Option*> options_of(const CommandLine& line, const Command* command);
// The subcommand of that name, help included; null when there is none.
const Command* find_command(const CommandLine& line, std::string_view name);

// What a run was asked to do: the subcommand (the bare command when none was named), the
// global settings and the subcommand's own, filled in from the values given and the row's
// defaults.
struct Cli {
  const Command* command = nullptr;
  Globals globals;
  std::shared_ptr<void> settings;  // the record of command->action
};

// Reports a misuse of `command` (the program itself when null) on `err` as the parser does:
// the message, the command's usage line and where to read more. Gives the exit status, 2.
int report_usage_error(const CommandLine& line, const Command* command, std::string_view message,
                       std::ostream& err);

// Parses the arguments that follow the program name (raw bytes) against `line`. A help
// request prints the help on `out` and a usage error prints on `err`; both give the exit
// status instead of a Cli.
std::expected<Cli, int> parse_cli(const CommandLine& line, const std::vector<std::string>& args,
                                  std::ostream& out, std::ostream& err);

}  // namespace kwel::cli
