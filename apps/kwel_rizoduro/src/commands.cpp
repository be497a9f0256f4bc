// The command line of kwel_rizoduro, one row per subcommand. The parser, the help and the
// shell completions are all read from this table, and each row says where its values go.
#include "commands.hpp"

#include <algorithm>
#include <array>

#include "conversation.hpp"
#include "request_fields.hpp"

namespace kwel::cli {
namespace {

// --start and --stop stand before the subcommand only; the others anywhere.
constexpr Option program_options[] = {
    {.long_name = "start",
     .help = "Register all components with kwel_proc and start them",
     .binding = bind<&Globals::start>},
    {.long_name = "stop",
     .help = "Stop all components via kwel_proc",
     .binding = bind<&Globals::stop>},
    {.long_name = "socket",
     .value_name = "SOCKET",
     .help = "Unix socket path for the AI Broker server",
     .kind = ValueKind::path,
     .global = true,
     .binding = bind<&Globals::socket>},
    // Accepted everywhere; the commands that use a model declare their own -m, which takes
    // this value when it is given before them.
    {.short_name = 'm',
     .long_name = "model",
     .value_name = "MODEL",
     .help = "Model to use (for chat)",
     .kind = ValueKind::model,
     .global = true},
    {.long_name = "json",
     .help = "Print the result as JSON, as the daemon sent it",
     .global = true,
     .binding = bind<&Globals::json>},
    {.long_name = "timeout",
     .value_name = "SECONDS",
     .help = "Give up on any call to a daemon that takes longer (such as 0.5)",
     .global = true,
     .binding = bind<&Globals::timeout>},
};

// The options of the commands that ask a model, bound to the members of their settings S.
template <class S>
constexpr std::array<Option, 7> asking_options = {{
    // A session file's model is used when none is given, so the handler applies the default.
    {.short_name = 'm',
     .long_name = "model",
     .value_name = "MODEL",
     .help = "Model to use",
     .default_value = kDefaultModel,
     .kind = ValueKind::model,
     .binding = bind<&S::model, S>,
     .default_in_handler = true},
    {.short_name = 's',
     .long_name = "system",
     .value_name = "TEXT",
     .help = "System prompt sent with every request",
     .binding = bind_read<&S::fields, read_system, S>},
    {.short_name = 'o',
     .long_name = "option",
     .value_name = "KEY VALUE",
     .help = "Set a field of the request by its key, such as temperature 0.2 (repeatable)",
     .kind = ValueKind::field,
     .binding = bind_read<&S::fields, read_request_field, S>,
     .repeatable = true},
    {.short_name = 'u',
     .long_name = "usage",
     .help = "After each reply, show its model, tokens and cost on standard error",
     .binding = bind<&S::usage, S>},
    {.long_name = "raw",
     .help = "Show replies as received, without rendering their Markdown",
     .binding = bind<&S::raw, S>},
    {.long_name = "session",
     .value_name = "FILE",
     .help = "Continue the conversation kept in FILE, and keep it there after every turn",
     .kind = ValueKind::path,
     .binding = bind<&S::session, S>},
    {.short_name = 'f',
     .long_name = "file",
     .value_name = "PATH",
     .help = "Put the file's text before the prompt, headed by its name (repeatable)",
     .kind = ValueKind::path,
     .binding = bind<&S::files, S>,
     .repeatable = true},
}};

// ask's options: those of every command that asks a model, then its own.
constexpr auto ask_options = [] {
  std::array<Option, asking_options<AskSettings>.size() + 1> all{};
  std::ranges::copy(asking_options<AskSettings>, all.begin());
  all.back() = {.short_name = 'x',
                .long_name = "extract",
                .help = "Print only the code of the reply's first fenced code block",
                .binding = bind<&AskSettings::extract>};
  return all;
}();

constexpr Positional tool_positionals[] = {
    {.name = "NAME",
     .help = "Tool name",
     .required = true,
     .kind = ValueKind::tool,
     .binding = bind<&ToolSettings::name>},
    {.name = "ARGS",
     .help = "Tool arguments as JSON",
     .default_value = "{}",
     .binding = bind<&ToolSettings::args>},
};

constexpr Positional ask_positionals[] = {
    {.name = "PROMPT",
     .help = "The prompt's words, joined by spaces; piped text goes before them, or alone",
     .variadic = true,
     .binding = bind<&AskSettings::prompt>},
};

constexpr Command commands[] = {
    {.name = "chat",
     .about = "Start interactive chat session",
     .options = asking_options<ChatSettings>,
     .action = &action<ChatSettings, on_broker<ChatSettings, chat>>},
    {.name = "models",
     .about = "List available models",
     .action = &action<NoSettings, on_broker<NoSettings, list_models>>},
    {.name = "tools",
     .about = "List MCP tools",
     .action = &action<NoSettings, on_broker<NoSettings, list_tools>>},
    {.name = "tool",
     .about = "Call an MCP tool (placeholder)",
     .positionals = tool_positionals,
     .action = &action<ToolSettings, on_broker<ToolSettings, call_tool_placeholder>>},
    {.name = "health",
     .about = "Check server health",
     .action = &action<NoSettings, on_broker<NoSettings, check_health>>},
    {.name = "status",
     .about = "Show whether the broker's service is running",
     .action = &action<NoSettings, show_status>},
    {.name = "ask",
     .about = "Ask a model once and print only its reply",
     .options = ask_options,
     .positionals = ask_positionals,
     .action = &action<AskSettings, on_broker<AskSettings, ask>>},
};

}  // namespace

constexpr CommandLine command_line{
    .program = "kwel_rizoduro",
    .about = "AI Broker — intelligent LLM request routing with OpenAI-compatible API",
    .options = program_options,
    .commands = commands,
    .bare_command = "health",
};
static_assert(binds_its_own_records(command_line));

}  // namespace kwel::cli
