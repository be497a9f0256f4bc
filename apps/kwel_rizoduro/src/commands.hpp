// The subcommands. Each has one row in the table (commands.cpp) and a handler that writes
// its results to the streams it is given and hands back success or the error that ends the
// run.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <ostream>
#include <string>
#include <utility>

#include "cli.hpp"
#include "kwel/openrpc/error.hpp"
#include "kwel/rizoduro_sdk/client.hpp"
#include "line_reader.hpp"

namespace kwel::cli {

namespace asio = boost::asio;
using kwel::openrpc::Error;
using kwel::rizoduro_sdk::RIZoduroAdminAPIClient;

// The exit status of a run that gets as far as its handler. Most commands keep these; one
// that reports more than success or failure (status, as service managers do) sets its own.
struct ExitStatus {
  int success = 0;
  int failure = 1;  // the error itself is reported as "Error: ..." all the same
};

// What a handler is given: the settled command line, the program's streams, and the exit
// status it may choose.
struct Invocation {
  const Cli& cli;
  LineReader& in;
  std::ostream& out;
  std::ostream& err;
  ExitStatus& exit;
};

// A client of the broker on the socket the command line names: --socket as given, else the
// default one.
asio::awaitable<std::expected<RIZoduroAdminAPIClient, Error>> connect_broker(const Cli& cli);

using BrokerCommand = CommandResult (*)(const RIZoduroAdminAPIClient&, const Invocation&);

// The handler of a subcommand that talks to the broker: it connects first, and a socket that
// cannot be reached ends the run before the command starts.
template <BrokerCommand command>
CommandResult on_broker(const Invocation& run) {
  auto client = co_await connect_broker(run.cli);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto result = co_await command(*client, run);
  co_return result;
}

// Server status, then MCP and metrics lines; only a failed "health" fails the report.
CommandResult check_health(const RIZoduroAdminAPIClient& client, const Invocation& run);
// A line-by-line conversation that resends the whole history each turn. Failed turns are
// reported on `err` and the session goes on.
CommandResult run_chat(const RIZoduroAdminAPIClient& client, std::string model, LineReader& in,
                       std::ostream& out, std::ostream& err);
// The chat with the model the command line settles on.
CommandResult chat_command(const RIZoduroAdminAPIClient& client, const Invocation& run);
CommandResult list_models(const RIZoduroAdminAPIClient& client, const Invocation& run);
CommandResult list_tools(const RIZoduroAdminAPIClient& client, const Invocation& run);
// Tool calls are not supported from the command line yet; this says where to make them.
CommandResult call_tool_placeholder(const RIZoduroAdminAPIClient& client, const Invocation& run);
// Whether the broker's service runs, as the supervisor reports it: exits 0 when it runs, 3
// when it does not, 4 when the state cannot be learned.
CommandResult show_status(const Invocation& run);
// One prompt, from the words given or else all of standard input; prints the reply alone.
CommandResult ask(const RIZoduroAdminAPIClient& client, const Invocation& run);

// The text of a chat reply; a reply without one reads as "[no response]".
std::string reply_text(kwel::rizoduro_sdk::AiChatOutput reply);

}  // namespace kwel::cli
