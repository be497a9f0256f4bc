#include "cli.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {

// The command line is small and fixed, so it is described by constant tables and read in one
// pass: a run builds nothing before it looks at its arguments.

constexpr Option help_flag{.short_name = 'h', .long_name = "help", .help = "Print help"};

namespace {
constexpr Positional help_positionals[] = {
    {.name = "COMMAND", .help = "The subcommand whose help to print", .kind = ValueKind::command},
};
}  // namespace

constexpr Command help_command{.name = "help",
                               .about = "Print this message or the help of the given subcommand",
                               .positionals = help_positionals};

std::vector<const Command*> subcommands(const CommandLine& line) {
  std::vector<const Command*> all;
  for (const auto& command : line.commands) all.push_back(&command);
  all.push_back(&help_command);
  return all;
}

std::vector<const Option*> options_of(const CommandLine& line, const Command* command) {
  std::vector<const Option*> options;
  if (command == nullptr) {
    for (const auto& option : line.options) options.push_back(&option);
    return options;
  }
  // Help prints and ends the run, so the global options mean nothing to it.
  if (command == &help_command) return options;
  for (const auto& global : line.options) {
    if (!global.global) continue;
    const auto own = std::ranges::find(command->options, global.long_name, &Option::long_name);
    options.push_back(own == command->options.end() ? &global : &*own);
  }
  for (const auto& own : command->options) {
    if (std::ranges::find(options, &own) == options.end()) options.push_back(&own);
  }
  return options;
}

const Command* find_command(const CommandLine& line, std::string_view name) {
  for (const auto* command : subcommands(line)) {
    if (command->name == name) return command;
  }
  return nullptr;
}

std::optional<std::string_view> Cli::option(std::string_view long_name) const {
  const Given* found = find(long_name);
  if (found == nullptr || found->words.empty()) return std::nullopt;
  return found->words.front();
}

std::span<const std::string> Cli::positional(std::string_view name) const {
  const Given* found = find(name);
  return found == nullptr ? std::span<const std::string>{} : found->words;
}

const Cli::Given* Cli::find(std::string_view name) const {
  const auto found = std::ranges::find(given, name, &Given::name);
  return found == given.end() ? nullptr : &*found;
}

namespace {

std::string in_brackets(const Positional& positional) {
  return (positional.required ? "<" : "[") + std::string(positional.name) +
         (positional.required ? ">" : "]") + (positional.variadic ? "..." : "");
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
    text.append("  ").append(name).append(width - name.size() + 2, ' ');
    text.append(description).append("\n");
  }
}

std::string with_default(std::string_view help, std::string_view default_value) {
  std::string text(help);
  if (!default_value.empty()) text += " [default: " + std::string(default_value) + "]";
  return text;
}

// The help and the usage errors of one level: the program itself (no command) or a subcommand.
class Describer {
 public:
  explicit Describer(const CommandLine& line) : line_(line) {}

  std::string usage(const Command* command) const {
    std::string text = "Usage: " + std::string(line_.program);
    if (command != nullptr) text += " " + std::string(command->name);
    if (!options_of(line_, command).empty()) text += " [OPTIONS]";
    if (command == nullptr) return text + " [COMMAND]\n";
    for (const auto& positional : command->positionals) text += " " + in_brackets(positional);
    return text + "\n";
  }

  std::string help(const Command* command) const {
    std::string text =
        std::string(command == nullptr ? line_.about : command->about) + "\n\n" + usage(command);
    std::vector<std::pair<std::string, std::string>> rows;
    if (command == nullptr) {
      for (const auto* sub : subcommands(line_)) rows.emplace_back(sub->name, sub->about);
      section(text, "Commands", rows);
      rows.clear();
    } else {
      for (const auto& positional : command->positionals) {
        rows.emplace_back(in_brackets(positional),
                          with_default(positional.help, positional.default_value));
      }
      section(text, "Arguments", rows);
      rows.clear();
    }
    for (const auto* option : options_of(line_, command)) {
      rows.emplace_back(left_column(*option), with_default(option->help, option->default_value));
    }
    rows.emplace_back(left_column(help_flag), std::string(help_flag.help));
    section(text, "Options", rows);
    return text;
  }

 private:
  const CommandLine& line_;
};

// The arguments given on one level: its option values and its positionals.
struct Level {
  Level(const CommandLine& line, const Command* c)
      : command(c), options(options_of(line, c)), values(options.size()) {}

  std::span<const Positional> positionals() const {
    return command == nullptr ? std::span<const Positional>{} : command->positionals;
  }

  const Command* command;  // none for the program itself
  std::vector<const Option*> options;
  std::vector<std::optional<std::string>> values;  // by `options`; an empty text for a flag
  std::vector<std::string> words;
};

class Parser {
 public:
  Parser(const CommandLine& line, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err)
      : line_(line), describer_(line), args_(args), out_(out), err_(err) {}

  // Reads every argument; the program's level and the subcommand's, if any.
  std::expected<std::pair<Level, std::optional<Level>>, int> parse() {
    Level top(line_, nullptr);
    std::optional<Level> sub;
    Level* level = &top;
    bool only_positionals = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      if (!only_positionals && arg == "--") {
        only_positionals = true;
      } else if (!only_positionals && arg.size() > 1 && arg.front() == '-') {
        if (auto ended = option(*level, arg); !ended) return std::unexpected(ended.error());
      } else if (level == &top) {
        const Command* found = find_command(line_, arg);
        if (found == nullptr) return fail("unrecognized subcommand '" + arg + "'", nullptr);
        level = &sub.emplace(line_, found);
      } else if (const auto expected = level->positionals();
                 level->words.size() < expected.size() ||
                 (!expected.empty() && expected.back().variadic)) {
        level->words.push_back(arg);
      } else {
        return fail("unexpected argument '" + arg + "' found", level->command);
      }
    }
    const auto expected = level->positionals();
    for (std::size_t i = level->words.size(); i < expected.size(); ++i) {
      if (expected[i].required) {
        return fail("the argument '" + in_brackets(expected[i]) + "' is required but was not given",
                    level->command);
      }
    }
    return std::pair{std::move(top), std::move(sub)};
  }

  std::unexpected<int> fail(const std::string& message, const Command* command) {
    err_ << "error: " << message << "\n\n"
         << describer_.usage(command) << "\nFor more information, try '--help'.\n"
         << std::flush;
    return std::unexpected(2);
  }

  std::unexpected<int> print_help(const Command* command) {
    out_ << describer_.help(command) << std::flush;
    return std::unexpected(0);
  }

 private:
  // "--name", "--name=value", "-n", "-nvalue" or "-n=value"; a value may also be the next
  // argument, whatever it looks like.
  std::expected<void, int> option(Level& level, const std::string& arg) {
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
    const auto matches = [&](const Option* o) {
      return is_long ? o->long_name == name : o->short_name != '\0' && o->short_name == name[0];
    };
    if (matches(&help_flag) && !attached) return print_help(level.command);
    const auto found = std::ranges::find_if(level.options, matches);
    if (found == level.options.end()) {
      return fail("unexpected argument '" + arg + "' found", level.command);
    }
    const Option& opt = **found;
    auto& value = level.values[static_cast<std::size_t>(found - level.options.begin())];
    if (value) {
      return fail("the argument '" + display_name(opt) + "' cannot be used multiple times",
                  level.command);
    }
    if (opt.value_name.empty()) {
      if (attached) {
        return fail("the argument '" + display_name(opt) + "' takes no value, but '" + *attached +
                        "' was given",
                    level.command);
      }
      value.emplace();
    } else if (attached) {
      value = std::move(attached);
    } else if (next_ < args_.size()) {
      value = args_[next_++];
    } else {
      return fail("a value is required for '" + display_name(opt) + "' but none was supplied",
                  level.command);
    }
    return {};
  }

  const CommandLine& line_;
  Describer describer_;
  const std::vector<std::string>& args_;
  std::ostream& out_;
  std::ostream& err_;
  std::size_t next_ = 0;
};

// The values of both levels as the run sees them: the subcommand's options after the
// program's, so that a value given after the subcommand replaces the one before it; then
// the defaults of the level that runs, for what was not given.
Cli settle(const Level& top, const std::optional<Level>& sub) {
  Cli cli{.command = sub ? sub->command : nullptr};
  const auto set = [&](std::string_view name, std::vector<std::string> words) {
    const auto found = std::ranges::find(cli.given, name, &Cli::Given::name);
    if (found == cli.given.end()) {
      cli.given.push_back({name, std::move(words)});
    } else {
      found->words = std::move(words);
    }
  };
  const auto take_options = [&](const Level& level) {
    for (std::size_t i = 0; i < level.options.size(); ++i) {
      const Option& option = *level.options[i];
      if (!level.values[i]) continue;
      std::vector<std::string> words;
      if (!option.value_name.empty()) words.push_back(*level.values[i]);
      set(option.long_name, std::move(words));
    }
  };
  take_options(top);
  if (sub) take_options(*sub);

  const Level& runs = sub ? *sub : top;
  for (const auto* option : runs.options) {
    if (!option->default_value.empty() && !cli.flag(option->long_name)) {
      set(option->long_name, {std::string(option->default_value)});
    }
  }
  const auto positionals = runs.positionals();
  for (std::size_t i = 0; i < positionals.size(); ++i) {
    const Positional& positional = positionals[i];
    std::vector<std::string> words;
    if (i < runs.words.size()) {
      const auto first = runs.words.begin() + static_cast<std::ptrdiff_t>(i);
      words.assign(first, positional.variadic ? runs.words.end() : first + 1);
    }
    if (words.empty() && !positional.default_value.empty()) {
      words.emplace_back(positional.default_value);
    }
    if (!words.empty()) set(positional.name, std::move(words));
  }
  return cli;
}

}  // namespace

std::expected<Cli, int> parse_cli(const CommandLine& line, const std::vector<std::string>& args,
                                  std::ostream& out, std::ostream& err) {
  Parser parser(line, args, out, err);
  // The bytes themselves are not shown: they are not text.
  const auto bad =
      std::ranges::find_if_not(args, [](const std::string& arg) { return openrpc::is_utf8(arg); });
  if (bad != args.end()) {
    return parser.fail("argument " + std::to_string(bad - args.begin() + 1) + " is not valid UTF-8",
                       nullptr);
  }
  auto parsed = parser.parse();
  if (!parsed) return std::unexpected(parsed.error());
  const auto& [top, sub] = *parsed;

  if (sub && sub->command == &help_command) {
    if (sub->words.empty()) return parser.print_help(nullptr);
    const Command* shown = find_command(line, sub->words.front());
    if (shown == nullptr) {
      return parser.fail("unrecognized subcommand '" + sub->words.front() + "'", &help_command);
    }
    return parser.print_help(shown);
  }
  return settle(top, sub);
}

}  // namespace kwel::cli
