#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>
#include <utility>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {
namespace {

constexpr std::string_view program = "kwel_rizoduro";

std::string left_column(const CLI::Option& opt) {
  if (opt.get_positional()) {
    const auto& name = opt.get_name();
    return opt.get_required() ? "<" + name + ">" : "[" + name + "]";
  }
  std::string text = opt.get_snames().empty() ? "    " : "-" + opt.get_snames().front() + ", ";
  text += "--" + opt.get_lnames().front();
  if (opt.get_expected_max() > 0) text += " <" + opt.get_type_name() + ">";
  return text;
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

std::vector<const CLI::App*> subcommands_of(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// The help flag is the parser's own and comes last, after the options we declared.
std::vector<const CLI::Option*> options_of(const CLI::App& app, bool positional) {
  auto options = app.get_options([&](const CLI::Option* opt) {
    return opt->get_positional() == positional && opt != app.get_help_ptr();
  });
  if (!positional && app.get_help_ptr() != nullptr) options.push_back(app.get_help_ptr());
  return options;
}

std::string path_of(const CLI::App& app) {
  return app.get_parent() == nullptr ? std::string(program)
                                     : std::string(program) + " " + app.get_name();
}

std::string usage(const CLI::App& app) {
  std::string text = "Usage: " + path_of(app);
  if (options_of(app, false).size() > 1) text += " [OPTIONS]";
  for (const auto* opt : options_of(app, true)) text += " " + left_column(*opt);
  if (!subcommands_of(app).empty()) text += " [COMMAND]";
  return text + "\n";
}

std::string help_text(const CLI::App& app) {
  std::string text = app.get_description() + "\n\n" + usage(app);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto* sub : subcommands_of(app))
    rows.emplace_back(sub->get_name(), sub->get_description());
  section(text, "Commands", rows);
  for (bool positional : {true, false}) {
    rows.clear();
    for (const auto* opt : options_of(app, positional)) {
      std::string description = opt->get_description();
      if (!opt->get_default_str().empty())
        description += " [default: " + opt->get_default_str() + "]";
      rows.emplace_back(left_column(*opt), std::move(description));
    }
    section(text, positional ? "Arguments" : "Options", rows);
  }
  return text;
}

int usage_error(std::ostream& err, std::string_view message, const CLI::App& app) {
  err << "error: " << message << "\n\n"
      << usage(app) << "\nFor more information, try '--help'.\n"
      << std::flush;
  return 2;
}

// Every option may be given once per level: a repeat is a usage error, not a silent override.
template <class O>
O* once(O* opt) {
  opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return opt;
}

// A flag takes no value: "--start=false" is a usage error rather than a start.
const CLI::Option* flag(CLI::App& app, const std::string& name, const std::string& help) {
  return once(app.add_flag(name))->description(help)->disable_flag_override();
}

// --socket and --model are accepted after every subcommand too; the value given there wins.
void add_globals(CLI::App& app, const std::string& model_help) {
  once(app.add_option("--socket", "Unix socket path for the AI Broker server"))
      ->type_name("SOCKET");
  once(app.add_option("-m,--model", model_help))->type_name("MODEL");
}

std::optional<std::string> value_of(const CLI::Option* opt) {
  if (opt == nullptr || opt->count() == 0) return std::nullopt;
  return opt->as<std::string>();
}

// The value given after the subcommand, else the one given before it.
std::optional<std::string> global_value(const CLI::App& app, const CLI::App* sub,
                                        const std::string& name) {
  auto after = value_of(sub == nullptr ? nullptr : sub->get_option_no_throw(name));
  return after ? after : value_of(app.get_option_no_throw(name));
}

int print_help(std::ostream& out, const CLI::App& app) {
  out << help_text(app) << std::flush;
  return 0;
}

}  // namespace

std::expected<Cli, int> parse_cli(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
  CLI::App app("AI Broker — intelligent LLM request routing with OpenAI-compatible API",
               std::string(program));
  app.set_help_flag("-h,--help", "Print help");
  app.require_subcommand(0, 1);
  const auto* start = flag(app, "--start", "Register all components with kwel_proc and start them");
  const auto* stop = flag(app, "--stop", "Stop all components via kwel_proc");
  add_globals(app, "Model to use (for chat)");

  auto* chat = app.add_subcommand("chat", "Start interactive chat session");
  add_globals(*chat, "Model to use");
  chat->get_option("--model")->default_str(Chat{}.model);
  auto* models = app.add_subcommand("models", "List available models");
  auto* tools = app.add_subcommand("tools", "List MCP tools");
  auto* tool = app.add_subcommand("tool", "Call an MCP tool (placeholder)");
  const auto* tool_name = tool->add_option("NAME", "Tool name")->required();
  const auto* tool_args =
      tool->add_option("ARGS", "Tool arguments as JSON")->default_str(Tool{}.args);
  auto* health = app.add_subcommand("health", "Check server health");
  for (auto* sub : {models, tools, tool, health}) add_globals(*sub, "Model to use (for chat)");
  auto* help = app.add_subcommand("help", "Print this message or the help of the given subcommand");
  const auto* topic = help->add_option("COMMAND", "The subcommand whose help to print");

  for (const auto& arg : args) {
    if (!openrpc::is_utf8(arg)) {
      return std::unexpected(usage_error(err, "invalid UTF-8 was detected", app));
    }
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // the parser pops from the back
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    const CLI::App* shown = &app;
    for (const auto* sub : app.get_subcommands()) {
      if (sub->get_help_ptr()->count() > 0) shown = sub;
    }
    return std::unexpected(print_help(out, *shown));
  } catch (const CLI::ParseError& e) {
    const auto selected = app.get_subcommands();
    return std::unexpected(usage_error(err, e.what(), selected.empty() ? app : *selected.front()));
  }

  const auto selected = app.get_subcommands();
  const CLI::App* sub = selected.empty() ? nullptr : selected.front();
  if (sub == help) {
    const auto name = value_of(topic);
    if (!name) return std::unexpected(print_help(out, app));
    const auto found =
        app.get_subcommands([&](const CLI::App* s) { return s->get_name() == *name; });
    if (found.empty()) {
      return std::unexpected(usage_error(err, "unrecognized subcommand '" + *name + "'", *help));
    }
    return std::unexpected(print_help(out, *found.front()));
  }

  Cli cli{.start = start->count() > 0,
          .stop = stop->count() > 0,
          .socket = global_value(app, sub, "--socket"),
          .model = global_value(app, sub, "--model")};
  if (sub == chat) {
    cli.command = Chat{cli.model.value_or(Chat{}.model)};
  } else if (sub == models) {
    cli.command = Models{};
  } else if (sub == tools) {
    cli.command = Tools{};
  } else if (sub == tool) {
    cli.command = Tool{*value_of(tool_name), value_of(tool_args).value_or(Tool{}.args)};
  } else if (sub == health) {
    cli.command = Health{};
  }
  return cli;
}

}  // namespace kwel::cli
