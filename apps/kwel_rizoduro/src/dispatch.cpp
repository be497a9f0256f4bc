/*
 * Carries one parsed command line through to an exit status. The action is chosen by dispatch, and
 * run turns its result into a status, flushing output on success or reporting the error otherwise.
 * Both share one ExitStatus, which a handler reaches through its Context. connect_broker opens the
 * client connection to the broker's socket.
 */
#include "dispatch.hpp"

#include <utility>

#include "commands.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/socket_trust.hpp"
#include "kwel/openrpc/transport.hpp"
#include "output.hpp"
#include "socket_paths.hpp"
#include "start_stop.hpp"

namespace kwel::cli {

using kwel::openrpc::OpenRpcTransport;

openrpc::TransportOptions transport_options(const Globals& globals) {
  return {.time_limit = globals.timeout};
}

asio::awaitable<std::expected<RIZoduroAdminAPIClient, Error>> connect_broker(
    const Globals& globals) {
  std::string path = globals.socket ? *globals.socket : server_socket_path();
  // The options are built from path before the next line moves it away.
  auto options = openrpc::guarded_socket(path, transport_options(globals));
  auto transport = co_await OpenRpcTransport::unix_socket(std::move(path), std::move(options));
  if (!transport) co_return std::unexpected(Error::from(transport.error()));
  co_return RIZoduroAdminAPIClient(std::move(*transport));
}

// The references must outlive the suspended coroutine; run awaits it, so its own exit does.
CommandResult dispatch(const Cli& cli, LineReader& in, Output out, Output err, ExitStatus& exit) {
  // --start, and after it --stop, leave the rest of the command line unread.
  if (cli.globals.start) {
    auto started = co_await self_start(cli.globals, out, err);
    co_return started;
  }
  if (cli.globals.stop) {
    auto stopped = co_await self_stop(cli.globals, out, err);
    co_return stopped;
  }
  const Context context{cli.globals, in, out, err, exit};
  auto result = co_await cli.command->action->run(context, cli.settings.get());
  co_return result;
}

asio::awaitable<int> run(const Cli& cli, LineReader& in, Output out, Output err) {
  ExitStatus exit;
  auto result = co_await dispatch(cli, in, out, err, exit);
  // Buffered output may fail only now, so a failed flush replaces the success. A failed command
  // keeps its own error.
  if (result) result = flush_output(out.stream);
  if (result) co_return exit.success;
  if (result.error().usage) {
    co_return report_usage_error(command_line, cli.command, result.error().message, err.stream);
  }
  write_line(err, "Error: " + inert_name(err.screen, result.error().message));
  co_return exit.failure;
}

}  // namespace kwel::cli
