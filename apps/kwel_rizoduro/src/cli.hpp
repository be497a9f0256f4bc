// The command line: what a run was asked to do.
#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kwel::cli {

inline constexpr std::string_view default_model = "auto";
inline constexpr std::string_view default_tool_args = "{}";

struct Chat {
  std::string model{default_model};
};
struct Models {};
struct Tools {};
struct Tool {
  std::string name;
  std::string args{default_tool_args};
};
struct Health {};

using CliCommand = std::variant<Chat, Models, Tools, Tool, Health>;

struct Cli {
  bool start = false;
  bool stop = false;
  std::optional<std::string> socket;
  std::optional<std::string> model;
  std::optional<CliCommand> command;
};

// Parses the arguments that follow the program name (raw bytes). A help request prints the
// help on `out` and a usage error prints on `err`; both give the exit status instead of a
// Cli. --socket and --model given after the subcommand win over the ones before it, and the
// chat's model is already resolved.
std::expected<Cli, int> parse_cli(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err);

}  // namespace kwel::cli
