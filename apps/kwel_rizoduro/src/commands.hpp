// The subcommands. Each has one row in the table (commands.cpp), a settings record that the
// row fills, and a handler that writes its results to the streams it is given and hands back
// success or the error that ends the run.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "errors.hpp"
#include "kwel/rizoduro_sdk/client.hpp"
#include "line_reader.hpp"

namespace kwel::cli {

namespace asio = boost::asio;
using kwel::rizoduro_sdk::RIZoduroAdminAPIClient;

// The settings of a subcommand that takes none of its own.
struct NoSettings {};

// The commands that ask a model (chat and ask) share their options: the model, the optional
// fields of every request of the run (-s, -o; the handler fills in the model and the
// messages), and whether a usage line follows each reply on standard error (-u).
// With --session FILE the conversation is kept in FILE, and -f's files go with the first
// message.
struct ChatSettings {
  std::optional<std::string> model;  // none: the session's, else kDefaultModel
  kwel::rizoduro_sdk::AiChatInput fields;
  bool usage = false;
  bool raw = false;  // replies as received, not rendered on a terminal
  std::optional<std::string> session;
  std::vector<std::string> files;
};

struct ToolSettings {
  std::string name;
  std::string args;  // accepted as the command line has it; the placeholder calls no tool
};

struct AskSettings : ChatSettings {
  std::vector<std::string> prompt;  // the words; none: standard input is the prompt
  bool extract = false;             // only the reply's first fenced code block
};

// The transport options of every call of the run.
openrpc::TransportOptions transport_options(const Globals& globals);

// A client of the broker on the socket the command line names: --socket as given, else the
// default one.
asio::awaitable<std::expected<RIZoduroAdminAPIClient, Error>> connect_broker(
    const Globals& globals);

template <class S>
using BrokerHandler = CommandResult (*)(const RIZoduroAdminAPIClient&, const Context&, const S&);

// The handler of a subcommand that talks to the broker: it connects first, and a socket that
// cannot be reached ends the run before the command starts.
template <class S, BrokerHandler<S> handler>
CommandResult on_broker(const Context& context, const S& settings) {
  auto client = co_await connect_broker(context.globals);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto result = co_await handler(*client, context, settings);
  co_return result;
}

// Server status, then MCP and metrics lines; only a failed "health" fails the report.
CommandResult check_health(const RIZoduroAdminAPIClient& client, const Context& context,
                           const NoSettings& settings);
// A line-by-line conversation that resends the whole history each turn. Failed turns are
// reported on `err` and the session goes on.
CommandResult run_chat(const RIZoduroAdminAPIClient& client, ChatSettings settings, LineReader& in,
                       Output out, Output err);
CommandResult chat(const RIZoduroAdminAPIClient& client, const Context& context,
                   const ChatSettings& settings);
CommandResult list_models(const RIZoduroAdminAPIClient& client, const Context& context,
                          const NoSettings& settings);
CommandResult list_tools(const RIZoduroAdminAPIClient& client, const Context& context,
                         const NoSettings& settings);
// Tool calls are not supported from the command line yet; this says where to make them.
CommandResult call_tool_placeholder(const RIZoduroAdminAPIClient& client, const Context& context,
                                    const ToolSettings& settings);
// Whether the broker's service runs, as the supervisor reports it: exits 0 when it runs, 3
// when it does not, 4 when the state cannot be learned.
CommandResult show_status(const Context& context, const NoSettings& settings);
// One prompt, from the words given or else all of standard input; prints the reply alone.
// Nothing to ask is a misuse; nothing is sent then.
CommandResult ask(const RIZoduroAdminAPIClient& client, const Context& context,
                  const AskSettings& settings);

// Shows a chat reply after `lead` (write_reply), then, with `usage`, its usage line on `err`.
// Gives the reply's text, which reads "[no response]" when the reply has none.
std::string show_reply(kwel::rizoduro_sdk::AiChatOutput reply, std::string_view lead,
                       const Output& out, const Output& err, bool usage, bool raw);

}  // namespace kwel::cli
