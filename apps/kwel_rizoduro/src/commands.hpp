// The broker commands. Each writes its results to the stream it is given and hands back
// success or the error that ends the run.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <ostream>
#include <string>

#include "cli.hpp"
#include "kwel/openrpc/error.hpp"
#include "kwel/rizoduro_sdk/client.hpp"
#include "line_reader.hpp"

namespace kwel::cli {

namespace asio = boost::asio;
using kwel::openrpc::Error;
using kwel::rizoduro_sdk::RIZoduroAdminAPIClient;

using CommandResult = asio::awaitable<std::expected<void, Error>>;

// Server status, then MCP and metrics lines; only a failed "health" fails the report.
CommandResult check_health(const RIZoduroAdminAPIClient& client, std::ostream& out);
// A line-by-line conversation that resends the whole history each turn. Failed turns are
// reported on `err` and the session goes on.
CommandResult run_chat(const RIZoduroAdminAPIClient& client, std::string model, LineReader& in,
                       std::ostream& out, std::ostream& err);
CommandResult list_models(const RIZoduroAdminAPIClient& client, std::ostream& out);
CommandResult list_tools(const RIZoduroAdminAPIClient& client, std::ostream& out);
// Tool calls are not supported from the command line yet; this says where to make them.
CommandResult call_tool_placeholder(const Tool& tool, std::ostream& out);

}  // namespace kwel::cli
