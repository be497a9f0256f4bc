// The command line of kwel_rizoduro, one row per subcommand. The parser, the help and the
// shell completions are all read from this table.
#include "commands.hpp"

namespace kwel::cli {
namespace {

// --start and --stop stand before the subcommand only; --socket, --model and --json anywhere.
constexpr Option program_options[] = {
    {.long_name = "start", .help = "Register all components with kwel_proc and start them"},
    {.long_name = "stop", .help = "Stop all components via kwel_proc"},
    {.long_name = "socket",
     .value_name = "SOCKET",
     .help = "Unix socket path for the AI Broker server",
     .kind = ValueKind::path,
     .global = true},
    {.short_name = 'm',
     .long_name = "model",
     .value_name = "MODEL",
     .help = "Model to use (for chat)",
     .kind = ValueKind::model,
     .global = true},
    {.long_name = "json",
     .help = "Print the result as JSON, as the daemon sent it",
     .global = true},
};

// The model of chat and ask.
constexpr Option model_option[] = {
    {.short_name = 'm',
     .long_name = "model",
     .value_name = "MODEL",
     .help = "Model to use",
     .default_value = "auto",
     .kind = ValueKind::model},
};

constexpr Positional tool_positionals[] = {
    {.name = "NAME", .help = "Tool name", .required = true, .kind = ValueKind::tool},
    // Accepted for later; nothing reads it yet.
    {.name = "ARGS", .help = "Tool arguments as JSON", .default_value = "{}"},
};

constexpr Positional ask_positionals[] = {
    {.name = "PROMPT",
     .help = "The prompt's words, joined by spaces; without any, all of standard input",
     .variadic = true},
};

constexpr Command commands[] = {
    {.name = "chat",
     .about = "Start interactive chat session",
     .options = model_option,
     .handler = on_broker<chat_command>},
    {.name = "models", .about = "List available models", .handler = on_broker<list_models>},
    {.name = "tools", .about = "List MCP tools", .handler = on_broker<list_tools>},
    {.name = "tool",
     .about = "Call an MCP tool (placeholder)",
     .positionals = tool_positionals,
     .handler = on_broker<call_tool_placeholder>},
    {.name = "health", .about = "Check server health", .handler = on_broker<check_health>},
    {.name = "status",
     .about = "Show whether the broker's service is running",
     .handler = show_status},
    {.name = "ask",
     .about = "Ask a model once and print only its reply",
     .options = model_option,
     .positionals = ask_positionals,
     .handler = on_broker<ask>},
};

}  // namespace

constexpr CommandLine command_line{
    .program = "kwel_rizoduro",
    .about = "AI Broker — intelligent LLM request routing with OpenAI-compatible API",
    .options = program_options,
    .commands = commands,
    .bare_command = "health",
};

}  // namespace kwel::cli
