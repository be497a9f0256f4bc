// The command line: a constant table of what each subcommand accepts, and what a run was
// asked to do.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kwel/openrpc/error.hpp"

namespace kwel::cli {

// What the value of an option or a positional names; the completions offer values by it.
enum class ValueKind { text, path, model, tool, command };

struct Option {
  char short_name = '\0';  // '\0' when there is none
  std::string_view long_name;
  std::string_view value_name = {};  // empty for a flag
  std::string_view help;
  std::string_view default_value = {};
  ValueKind kind = ValueKind::text;
  // Accepted after every subcommand too; the value given after the subcommand wins. Not
  // global: before the subcommand only.
  bool global = false;
};

struct Positional {
  std::string_view name;
  std::string_view help;
  bool required = false;
  std::string_view default_value = {};
  ValueKind kind = ValueKind::text;
  bool variadic = false;  // takes every word left; only the last one may
};

struct Invocation;
using CommandResult = boost::asio::awaitable<std::expected<void, openrpc::Error>>;
using Handler = CommandResult (*)(const Invocation&);

// One subcommand: all that the parser, the help and the completions know of it, and what
// runs it.
struct Command {
  std::string_view name;
  std::string_view about;
  std::span<const Option> options = {};  // its own; one named like a global option replaces it
  std::span<const Positional> positionals = {};
  Handler handler = nullptr;  // none for help, which the parser answers itself
};

struct CommandLine {
  std::string_view program;
  std::string_view about;
  std::span<const Option> options;    // before the subcommand, in the order of the help
  std::span<const Command> commands;  // in the order of the help; help comes after them
  std::string_view bare_command;      // what a run without a subcommand runs
};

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

// What a run was asked to do: the subcommand (none for a bare run) and the values given, by
// the names the table declares. Each value is settled: the one after the subcommand wins over
// the one before it, and a default stands in for one not given.
struct Cli {
  struct Given {
    std::string_view name;
    std::vector<std::string> words;  // none for a flag
  };

  const Command* command = nullptr;
  std::vector<Given> given;

  bool flag(std::string_view long_name) const { return find(long_name) != nullptr; }
  std::optional<std::string_view> option(std::string_view long_name) const;
  // The words of a positional: one, or any number for a variadic one; none when not given
  // and without a default.
  std::span<const std::string> positional(std::string_view name) const;

 private:
  const Given* find(std::string_view name) const;
};

// Parses the arguments that follow the program name (raw bytes) against `line`. A help
// request prints the help on `out` and a usage error prints on `err`; both give the exit
// status instead of a Cli.
std::expected<Cli, int> parse_cli(const CommandLine& line, const std::vector<std::string>& args,
                                  std::ostream& out, std::ostream& err);

}  // namespace kwel::cli
