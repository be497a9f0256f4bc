// The command line of kwel_rizoduro, one row per subcommand. The parser, the help and the
// shell completions are all read from this table, and each row says where its values go.
#include "commands.hpp"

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

// The model of chat and ask, bound to the record of each.
template <auto member>
constexpr Option model_option = {.short_name = 'm',
                                 .long_name = "model",
                                 .value_name = "MODEL",
                                 .help = "Model to use",
                                 .default_value = "auto",
                                 .kind = ValueKind::model,
                                 .binding = bind<member>};

// Replies of chat and ask as the model sent them.
template <auto member>
constexpr Option raw_option = {.long_name = "raw",
                               .help = "Show replies as received, without rendering their Markdown",
                               .binding = bind<member>};

constexpr Option chat_options[] = {model_option<&ChatSettings::model>,
                                   raw_option<&ChatSettings::raw>};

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

constexpr Option ask_options[] = {model_option<&AskSettings::model>, raw_option<&AskSettings::raw>};

constexpr Positional ask_positionals[] = {
    {.name = "PROMPT",
     .help = "The prompt's words, joined by spaces; without any, all of standard input",
     .variadic = true,
     .binding = bind<&AskSettings::prompt>},
};

constexpr Command commands[] = {
    {.name = "chat",
     .about = "Start interactive chat session",
     .options = chat_options,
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
