#include "cli.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {
namespace {

// The command line is small and fixed, so it is described by constant tables and read in one
// pass: a run builds nothing before it looks at its arguments.

constexpr std::string_view program = "kwel_rizoduro";

struct Option {
  char short_name;  // '\0' when there is none
  std::string_view long_name;
  std::string_view value_name;  // empty for a flag
  std::string_view help;
  std::string_view default_value = {};
};

struct Positional {
  std::string_view name;
  bool required;
  std::string_view help;
  std::string_view default_value = {};
};

struct Command {
  std::string_view name;  // empty for the program itself
  std::string_view about;
  std::span<const Option> options;  // every command also has the help flag, listed last
  std::span<const Positional> positionals = {};
};

constexpr Option help_flag{'h', "help", "", "Print help"};
constexpr Option socket_option{'\0', "socket", "SOCKET",
                               "Unix socket path for the AI Broker server"};
constexpr Option model_option{'m', "model", "MODEL", "Model to use (for chat)"};

// The options before the subcommand; --start and --stop stand only there.
enum TopOption { kStart, kStop, kSocket, kModel };
constexpr std::array<Option, 4> top_options{{
    {'\0', "start", "", "Register all components with kwel_proc and start them"},
    {'\0', "stop", "", "Stop all components via kwel_proc"},
    socket_option,
    model_option,
}};
// The global options, accepted after every subcommand too; chat has its own --model.
enum GlobalOption { kGlobalSocket, kGlobalModel };
constexpr std::array<Option, 2> global_options{{socket_option, model_option}};
constexpr std::array<Option, 2> chat_options{{
    socket_option,
    {'m', "model", "MODEL", "Model to use", default_model},
}};
constexpr std::array<Positional, 2> tool_positionals{{
    {"NAME", true, "Tool name"},
    {"ARGS", false, "Tool arguments as JSON", default_tool_args},
}};
constexpr std::array<Positional, 1> help_positionals{{
    {"COMMAND", false, "The subcommand whose help to print"},
}};

constexpr Command top_command{
    "", "AI Broker — intelligent LLM request routing with OpenAI-compatible API", top_options};
constexpr std::array<Command, 6> subcommands{{
    {"chat", "Start interactive chat session", chat_options},
    {"models", "List available models", global_options},
    {"tools", "List MCP tools", global_options},
    {"tool", "Call an MCP tool (placeholder)", global_options, tool_positionals},
    {"health", "Check server health", global_options},
    {"help", "Print this message or the help of the given subcommand", {}, help_positionals},
}};

bool is_top(const Command& command) {
  return command.name.empty();
}

const Command* find_subcommand(std::string_view name) {
  const auto* found = std::ranges::find(subcommands, name, &Command::name);
  return found == subcommands.end() ? nullptr : found;
}

std::string in_brackets(const Positional& positional) {
  return (positional.required ? "<" : "[") + std::string(positional.name) +
         (positional.required ? ">" : "]");
}

// "--socket <SOCKET>", as errors name an option.
std::string display_name(const Option& option) {
  std::string text = "--" + std::string(option.long_name);
  if (!option.value_name.empty()) text += " <" + std::string(option.value_name) + ">";
  return text;
}

std::string left_column(const Option& option) {
  std::string text =
      option.short_name == '\0' ? "    " : std::string{'-', option.short_name, ','} + " ";
  return text + display_name(option);
}

// One section of the help: a title and aligned "name  description" rows.
void section(std::string& text, std::string_view title,
             const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  text += "\n";
  text += title;
  text += ":\n";
  for (const auto& [name, description] : rows) {
    text += "  " + name + std::string(width - name.size() + 2, ' ') + description + "\n";
  }
}

std::string with_default(std::string_view help, std::string_view default_value) {
  std::string text(help);
  if (!default_value.empty()) text += " [default: " + std::string(default_value) + "]";
  return text;
}

std::string usage(const Command& command) {
  std::string text = "Usage: " + std::string(program);
  if (!is_top(command)) text += " " + std::string(command.name);
  if (!command.options.empty()) text += " [OPTIONS]";
  for (const auto& positional : command.positionals) text += " " + in_brackets(positional);
  if (is_top(command)) text += " [COMMAND]";
  return text + "\n";
}

std::string help_text(const Command& command) {
  std::string text = std::string(command.about) + "\n\n" + usage(command);
  std::vector<std::pair<std::string, std::string>> rows;
  if (is_top(command)) {
    for (const auto& sub : subcommands) rows.emplace_back(sub.name, sub.about);
    section(text, "Commands", rows);
    rows.clear();
  }
  for (const auto& positional : command.positionals) {
    rows.emplace_back(in_brackets(positional),
                      with_default(positional.help, positional.default_value));
  }
  section(text, "Arguments", rows);
  rows.clear();
  for (const auto& option : command.options) {
    rows.emplace_back(left_column(option), with_default(option.help, option.default_value));
  }
  rows.emplace_back(left_column(help_flag), std::string(help_flag.help));
  section(text, "Options", rows);
  return text;
}

// The arguments given to one command: its option values and its positionals.
struct Given {
  explicit Given(const Command& c) : command(&c), values(c.options.size()) {}

  const Command* command;
  std::vector<std::optional<std::string>> values;  // by the command's option order
  std::vector<std::string> positionals;
};

class Parser {
 public:
  Parser(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
      : args_(args), out_(out), err_(err) {}

  // Reads every argument; the top level's values and the subcommand's, if any.
  std::expected<std::pair<Given, std::optional<Given>>, int> parse() {
    Given top(top_command);
    std::optional<Given> sub;
    Given* level = &top;
    bool only_positionals = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      if (!only_positionals && arg == "--") {
        only_positionals = true;
      } else if (!only_positionals && arg.size() > 1 && arg.front() == '-') {
        if (auto ended = option(*level, arg); !ended) return std::unexpected(ended.error());
      } else if (level == &top) {
        const Command* found = find_subcommand(arg);
        if (found == nullptr) return fail("unrecognized subcommand '" + arg + "'", top_command);
        level = &sub.emplace(*found);
      } else if (level->positionals.size() < level->command->positionals.size()) {
        level->positionals.push_back(arg);
      } else {
        return fail("unexpected argument '" + arg + "' found", *level->command);
      }
    }
    const auto& expected = level->command->positionals;
    for (std::size_t i = level->positionals.size(); i < expected.size(); ++i) {
      if (expected[i].required) {
        return fail(
            "the following required arguments were not provided:\n  " + in_brackets(expected[i]),
            *level->command);
      }
    }
    return std::pair{std::move(top), std::move(sub)};
  }

  std::unexpected<int> fail(const std::string& message, const Command& command) {
    err_ << "error: " << message << "\n\n"
         << usage(command) << "\nFor more information, try '--help'.\n"
         << std::flush;
    return std::unexpected(2);
  }

  std::unexpected<int> print_help(const Command& command) {
    out_ << help_text(command) << std::flush;
    return std::unexpected(0);
  }

 private:
  // "--name", "--name=value", "-n", "-nvalue" or "-n=value"; a value may also be the next
  // argument, whatever it looks like.
  std::expected<void, int> option(Given& given, const std::string& arg) {
    const Command& command = *given.command;
    const bool is_long = arg.starts_with("--");
    const std::size_t equals = is_long ? arg.find('=') : std::string::npos;
    const std::string_view name =
        is_long ? std::string_view(arg).substr(2, equals - 2) : std::string_view(arg).substr(1, 1);
    std::optional<std::string> attached;
    if (equals != std::string::npos) {
      attached = arg.substr(equals + 1);
    } else if (!is_long && arg.size() > 2) {
      attached = arg.substr(arg[2] == '=' ? 3 : 2);
    }
    const auto matches = [&](const Option& o) {
      return is_long ? o.long_name == name : o.short_name != '\0' && o.short_name == name[0];
    };
    if (matches(help_flag) && !attached) return print_help(command);
    const auto found = std::ranges::find_if(command.options, matches);
    if (found == command.options.end()) {
      return fail("unexpected argument '" + arg + "' found", command);
    }
    const Option& opt = *found;
    auto& value = given.values[static_cast<std::size_t>(found - command.options.begin())];
    if (value) {
      return fail("the argument '" + display_name(opt) + "' cannot be used multiple times",
                  command);
    }
    if (opt.value_name.empty()) {
      if (attached) {
        return fail("unexpected value '" + *attached + "' for '" + display_name(opt) +
                        "' found; no more were expected",
                    command);
      }
      value.emplace();
    } else if (attached) {
      value = std::move(attached);
    } else if (next_ < args_.size()) {
      value = args_[next_++];
    } else {
      return fail("a value is required for '" + display_name(opt) + "' but none was supplied",
                  command);
    }
    return {};
  }

  const std::vector<std::string>& args_;
  std::ostream& out_;
  std::ostream& err_;
  std::size_t next_ = 0;
};

}  // namespace

std::expected<Cli, int> parse_cli(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
  Parser parser(args, out, err);
  if (!std::ranges::all_of(args, [](const std::string& arg) { return openrpc::is_utf8(arg); })) {
    return parser.fail("invalid UTF-8 was detected", top_command);
  }
  auto parsed = parser.parse();
  if (!parsed) return std::unexpected(parsed.error());
  const auto& [top, sub] = *parsed;

  if (sub && sub->command->name == "help") {
    if (sub->positionals.empty()) return parser.print_help(top_command);
    const Command* shown = find_subcommand(sub->positionals.front());
    if (shown == nullptr) {
      return parser.fail("unrecognized subcommand '" + sub->positionals.front() + "'",
                         *sub->command);
    }
    return parser.print_help(*shown);
  }

  // The value given after the subcommand wins over the one given before it.
  const auto global = [&](GlobalOption after, TopOption before) {
    return sub && sub->values[after] ? sub->values[after] : top.values[before];
  };
  Cli cli{.start = top.values[kStart].has_value(),
          .stop = top.values[kStop].has_value(),
          .socket = global(kGlobalSocket, kSocket),
          .model = global(kGlobalModel, kModel)};
  if (!sub) return cli;
  const auto& name = sub->command->name;
  if (name == "chat") {
    cli.command = Chat{cli.model.value_or(std::string(default_model))};
  } else if (name == "models") {
    cli.command = Models{};
  } else if (name == "tools") {
    cli.command = Tools{};
  } else if (name == "tool") {
    cli.command =
        Tool{sub->positionals.front(),
             sub->positionals.size() > 1 ? sub->positionals[1] : std::string(default_tool_args)};
  } else {
    cli.command = Health{};
  }
  return cli;
}

}  // namespace kwel::cli
