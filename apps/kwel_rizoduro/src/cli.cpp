#include "cli.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {

// The command line is small and fixed, so it is described by constant tables and read in one
// pass: a run builds nothing before it looks at its arguments.

constexpr Option help_flag{.short_name = 'h', .long_name = "help", .help = "Show this help"};

namespace {
constexpr Positional help_positionals[] = {
    {.name = "COMMAND", .help = "The command to show the help of", .kind = ValueKind::command},
};
}  // namespace

constexpr Command help_command{.name = "help",
                               .about = "Show this help, or the help of one command",
                               .positionals = help_positionals};

std::expected<void, std::string> read_words(Words, bool& flag) {
  flag = true;
  return {};
}

std::expected<void, std::string> read_words(Words words, std::string& text) {
  text = words.front();
  return {};
}

std::expected<void, std::string> read_words(Words words, std::optional<std::string>& text) {
  text = words.front();
  return {};
}

// Each value given adds its words, so that a repeatable option collects them all.
std::expected<void, std::string> read_words(Words words, std::vector<std::string>& all) {
  all.insert(all.end(), words.begin(), words.end());
  return {};
}

// Decimal seconds, such as 2 or 0.5: no sign, no exponent, more than nothing and at most a
// few decades, so that a deadline can always be computed. Read digit by digit and rounded up
// to whole milliseconds.
std::expected<void, std::string> read_words(Words words,
                                            std::optional<std::chrono::milliseconds>& seconds) {
  const std::string_view text = words.front();
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool decimal = digits(whole) && digits(fraction) && whole.size() + fraction.size() > 0;
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  constexpr std::size_t kMostWholeDigits = 9;
  std::int64_t milliseconds = 0;
  if (decimal && whole.size() <= kMostWholeDigits) {
    for (const char c : whole) milliseconds = milliseconds * 10 + (c - '0');
    for (std::size_t i = 0; i < 3; ++i) {
      milliseconds = milliseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    if (fraction.size() > 3 && fraction.find_first_not_of('0', 3) != std::string_view::npos) {
      ++milliseconds;
    }
  }
  if (milliseconds <= 0) {
    return std::unexpected("a number of seconds greater than zero, such as 0.5");
  }
  seconds = std::chrono::milliseconds(milliseconds);
  return {};
}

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

namespace {

// "--socket", "-m/--model": an option as the messages name it.
std::string option_name(const Option& option) {
  return "--" + std::string(option.long_name);
}

// "NAME", "[ARGS]", "[PROMPT...]": a positional as the usage line shows it.
std::string shown_positional(const Positional& positional) {
  std::string text(positional.name);
  if (positional.variadic) text += "...";
  return positional.required ? text : "[" + text + "]";
}

// "-m, --model MODEL": the left column of an option's row in the help.
std::string left_column(const Option& option) {
  std::string text = option.short_name == '\0' ? "" : std::string{'-', option.short_name} + ", ";
  text += option_name(option);
  if (!option.value_name.empty()) text += " " + std::string(option.value_name);
  return text;
}

std::string with_default(std::string_view help, std::string_view default_value) {
  std::string text(help);
  if (!default_value.empty()) text += " (default: " + std::string(default_value) + ")";
  return text;
}

// One section of the help: a title and aligned "name  description" rows.
void section(std::string& text, std::string_view title,
             const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  text.append("\n").append(title).append(":\n");
  for (const auto& [name, description] : rows) {
    text.append("  ").append(name).append(width - name.size() + 3, ' ');
    text.append(description).append("\n");
  }
}

// The help and the usage line of one level: the program itself (no command) or a subcommand.
class Describer {
 public:
  explicit Describer(const CommandLine& line) : line_(line) {}

  std::string usage(const Command* command) const {
    std::string text = "usage: " + std::string(line_.program);
    if (command != nullptr) text += " " + std::string(command->name);
    if (!options_of(line_, command).empty()) text += " [options]";
    if (command == nullptr) return text + " [command]\n";
    for (const auto& positional : command->positionals) text += " " + shown_positional(positional);
    return text + "\n";
  }

  // Where to read more, after a usage error.
  std::string hint(const Command* command) const {
    const std::string program(line_.program);
    if (command == nullptr) return "'" + program + " --help' lists the commands and options.\n";
    return "'" + program + " help " + std::string(command->name) + "' shows what it takes.\n";
  }

  std::string help(const Command* command) const {
    std::string text =
        std::string(command == nullptr ? line_.about : command->about) + "\n\n" + usage(command);
    std::vector<std::pair<std::string, std::string>> rows;
    if (command == nullptr) {
      for (const auto* sub : subcommands(line_)) rows.emplace_back(sub->name, sub->about);
      section(text, "commands", rows);
    } else {
      for (const auto& positional : command->positionals) {
        rows.emplace_back(shown_positional(positional),
                          with_default(positional.help, positional.default_value));
      }
      section(text, "arguments", rows);
    }
    rows.clear();
    for (const auto* option : options_of(line_, command)) {
      rows.emplace_back(left_column(*option), with_default(option->help, option->default_value));
    }
    rows.emplace_back(left_column(help_flag), std::string(help_flag.help));
    section(text, "options", rows);
    if (command == nullptr) {
      text += "\n'" + std::string(line_.program) + " help COMMAND' shows what a command takes.\n";
    }
    return text;
  }

 private:
  const CommandLine& line_;
};

// The values given on one level, in the order given: options by their row, then positionals.
struct Given {
  struct Value {
    const Option* option;
    std::vector<std::string> words;  // none for a flag
  };

  Given(const CommandLine& line, const Command* c) : command(c), options(options_of(line, c)) {}

  std::span<const Positional> positionals() const {
    return command == nullptr ? std::span<const Positional>{} : command->positionals;
  }
  bool has(const Option* option) const {
    return std::ranges::find(values, option, &Value::option) != values.end();
  }

  const Command* command;  // none for the program itself
  std::vector<const Option*> options;
  std::vector<Value> values;
  std::vector<std::string> words;
};

class Parser {
 public:
  Parser(const CommandLine& line, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err)
      : line_(line), describer_(line), args_(args), out_(out), err_(err) {}

  // Reads every argument; the program's level and the subcommand's, if any.
  std::expected<std::pair<Given, std::optional<Given>>, int> parse() {
    Given top(line_, nullptr);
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
        const Command* found = find_command(line_, arg);
        if (found == nullptr) return fail("unknown command '" + arg + "'", nullptr);
        level = &sub.emplace(line_, found);
      } else if (const auto expected = level->positionals();
                 level->words.size() < expected.size() ||
                 (!expected.empty() && expected.back().variadic)) {
        level->words.push_back(arg);
      } else {
        return fail(too_many(*level->command, arg), level->command);
      }
    }
    const auto expected = level->positionals();
    for (std::size_t i = level->words.size(); i < expected.size(); ++i) {
      if (expected[i].required) {
        return fail(std::string(level->command->name) + " needs " + shown_positional(expected[i]),
                    level->command);
      }
    }
    return std::pair{std::move(top), std::move(sub)};
  }

  std::unexpected<int> fail(const std::string& message, const Command* command) {
    return std::unexpected(report_usage_error(line_, command, message, err_));
  }

  // Help that cannot be written fails as any other output would.
  std::unexpected<int> print_help(const Command* command) {
    out_ << describer_.help(command);
    if (auto flushed = flush_output(out_); !flushed) {
      write_line(err_, "Error: " + flushed.error().message);
      return std::unexpected(1);
    }
    return std::unexpected(0);
  }

 private:
  static std::string too_many(const Command& command, const std::string& arg) {
    if (command.positionals.empty()) {
      return std::string(command.name) + " takes no arguments, but was given '" + arg + "'";
    }
    return std::string(command.name) + " takes " + std::to_string(command.positionals.size()) +
           (command.positionals.size() == 1 ? " argument" : " arguments") + " at most; '" + arg +
           "' is one too many";
  }

  // "--name", "--name=value", "-n", "-nvalue" or "-n=value"; a value may also be the next
  // argument, whatever it looks like.
  std::expected<void, int> option(Given& level, const std::string& arg) {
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
      // An option of the program's own that stands after the subcommand, where it means nothing.
      const bool before_only =
          level.command != nullptr &&
          std::ranges::any_of(line_.options, [&](const Option& o) { return matches(&o); });
      if (before_only) {
        return fail(std::string(arg.substr(0, is_long ? equals : 2)) + " goes before the command",
                    level.command);
      }
      const std::string shown = is_long ? arg.substr(0, equals) : arg.substr(0, 2);
      return fail("unknown option '" + shown + "'", level.command);
    }
    const Option& opt = **found;
    if (!opt.repeatable && level.has(&opt)) {
      return fail(option_name(opt) + " is given twice", level.command);
    }
    std::vector<std::string> words;
    if (opt.value_name.empty()) {
      if (attached) {
        return fail(option_name(opt) + " takes no value, but was given '" + *attached + "'",
                    level.command);
      }
    } else {
      // An attached value is the first word; the others follow as arguments of their own.
      if (attached) words.push_back(std::move(*attached));
      while (words.size() < value_words(opt) && next_ < args_.size()) {
        words.push_back(args_[next_++]);
      }
      if (words.size() < value_words(opt)) {
        return fail(option_name(opt) + " needs a value: " + std::string(opt.value_name),
                    level.command);
      }
    }
    level.values.push_back({&opt, std::move(words)});
    return {};
  }

  const CommandLine& line_;
  Describer describer_;
  const std::vector<std::string>& args_;
  std::ostream& out_;
  std::ostream& err_;
  std::size_t next_ = 0;
};

// Stores `words` through `binding` into the record it binds: the globals or the command's own.
std::expected<void, std::string> store(const Binding& binding, Cli& cli, Words words) {
  if (binding.store == nullptr) return {};
  void* record =
      binding.record == &record_id<Globals> ? static_cast<void*>(&cli.globals) : cli.settings.get();
  return binding.store(record, words);
}

// A value that does not read as its setting: the level it was given on, and why.
struct BadValue {
  const Command* command;
  std::string message;
};

// Fills the run's settings: first the defaults in the rows of the command that runs, then the
// values given before the subcommand, then those given after it, so that a value given after
// the subcommand replaces the one before it. A value given before the subcommand for an option
// that the subcommand declares again goes where the subcommand's own would.
std::expected<Cli, BadValue> fill_settings(const CommandLine& line, const Given& top,
                                           const std::optional<Given>& sub) {
  const Command* runs = sub ? sub->command : find_command(line, line.bare_command);
  Cli cli{.command = runs, .settings = runs->action->make()};
  // Stores the words, or says why they do not fit: in the binding's own words, or as what
  // `shown` takes instead of the first word given.
  const auto put = [&cli](const Binding& binding, const Command* where, const std::string& shown,
                          Words words) -> std::expected<void, BadValue> {
    auto stored = store(binding, cli, words);
    if (stored) return {};
    if (binding.whole_message) return std::unexpected(BadValue{where, std::move(stored.error())});
    return std::unexpected(
        BadValue{where, shown + " takes " + stored.error() + ", not '" + words.front() + "'"});
  };
  for (const auto* option : options_of(line, runs)) {
    if (option->default_value.empty() || option->default_in_handler) continue;
    const std::string value(option->default_value);
    if (auto put_in = put(option->binding, runs, option_name(*option), Words(&value, 1)); !put_in) {
      return std::unexpected(std::move(put_in.error()));
    }
  }
  for (const auto& value : top.values) {
    const auto own = std::ranges::find(runs->options, value.option->long_name, &Option::long_name);
    const Binding& binding = own == runs->options.end() ? value.option->binding : own->binding;
    if (auto put_in = put(binding, nullptr, option_name(*value.option), value.words); !put_in) {
      return std::unexpected(std::move(put_in.error()));
    }
  }
  const Given* given = sub ? &*sub : nullptr;
  if (given != nullptr) {
    for (const auto& value : given->values) {
      if (auto put_in = put(value.option->binding, runs, option_name(*value.option), value.words);
          !put_in) {
        return std::unexpected(std::move(put_in.error()));
      }
    }
  }
  const auto positionals = runs->positionals;
  for (std::size_t i = 0; i < positionals.size(); ++i) {
    const Positional& positional = positionals[i];
    std::vector<std::string> words;
    if (given != nullptr && i < given->words.size()) {
      const auto first = given->words.begin() + static_cast<std::ptrdiff_t>(i);
      words.assign(first, positional.variadic ? given->words.end() : first + 1);
    }
    if (words.empty() && !positional.default_value.empty()) {
      words.emplace_back(positional.default_value);
    }
    if (words.empty()) continue;
    if (auto put_in = put(positional.binding, runs, std::string(positional.name), words); !put_in) {
      return std::unexpected(std::move(put_in.error()));
    }
  }
  return cli;
}

}  // namespace

int report_usage_error(const CommandLine& line, const Command* command, std::string_view message,
                       std::ostream& err) {
  const Describer describer(line);
  err << "Error: " << message << "\n"
      << describer.usage(command) << describer.hint(command) << std::flush;
  return 2;
}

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
      return parser.fail("unknown command '" + sub->words.front() + "'", &help_command);
    }
    return parser.print_help(shown);
  }
  auto filled = fill_settings(line, top, sub);
  if (!filled) return parser.fail(filled.error().message, filled.error().command);
  return std::move(*filled);
}

}  // namespace kwel::cli
