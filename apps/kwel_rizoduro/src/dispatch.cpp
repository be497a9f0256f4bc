#include "dispatch.hpp"

#include <utility>
#include <variant>

#include "commands.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/transport.hpp"
#include "output.hpp"
#include "socket_paths.hpp"
#include "start_stop.hpp"

namespace kwel::cli {
namespace {

using kwel::openrpc::OpenRpcTransport;

struct RunCommand {
  const RIZoduroAdminAPIClient& client;
  LineReader& in;
  std::ostream& out;
  std::ostream& err;

  CommandResult operator()(const Chat& chat) const {
    return run_chat(client, chat.model, in, out, err);
  }
  CommandResult operator()(const Models&) const { return list_models(client, out); }
  CommandResult operator()(const Tools&) const { return list_tools(client, out); }
  CommandResult operator()(const Tool& tool) const { return call_tool_placeholder(tool, out); }
  CommandResult operator()(const Health&) const { return check_health(client, out); }
};

}  // namespace

asio::awaitable<std::expected<void, Error>> dispatch(Cli cli, LineReader& in, std::ostream& out,
                                                     std::ostream& err) {
  if (cli.start) {
    auto started = co_await self_start(out);
    co_return started;
  }
  if (cli.stop) {
    auto stopped = co_await self_stop(out);
    co_return stopped;
  }
  std::string path = cli.socket ? *cli.socket : server_socket_path();
  auto transport = co_await OpenRpcTransport::unix_socket(std::move(path));
  if (!transport) co_return std::unexpected(Error::from(transport.error()));
  const RIZoduroAdminAPIClient client(std::move(*transport));
  const CliCommand command = std::move(cli.command).value_or(Health{});
  auto action = std::visit(RunCommand{client, in, out, err}, command);
  auto result = co_await std::move(action);
  co_return result;
}

asio::awaitable<int> run(std::vector<std::string> args, LineReader& in, std::ostream& out,
                         std::ostream& err) {
  auto cli = parse_cli(args, out, err);
  if (!cli) co_return cli.error();
  auto result = co_await dispatch(std::move(*cli), in, out, err);
  if (result) result = flush_output(out);
  if (result) co_return 0;
  write_line(err, "Error: " + inert_text(err, result.error().message));
  co_return 1;
}

}  // namespace kwel::cli
