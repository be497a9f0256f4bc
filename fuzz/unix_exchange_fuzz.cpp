// One call over a Unix socket whose daemon answers with the fuzz input, byte for byte. Each
// input gets a fresh daemon and transport, so it replays the same way alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/openrpc/transport.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/raw_daemon.hpp"
#include "kwel/testing/run_sync.hpp"

namespace {

namespace asio = boost::asio;
using kwel::fuzz::require;
using kwel::openrpc::OpenRpcTransport;
namespace json = kwel::openrpc::json;

// Nothing when the call succeeds, else its error as shown.
asio::awaitable<std::optional<std::string>> call(std::string socket_path) {
  auto transport = co_await OpenRpcTransport::unix_socket(std::move(socket_path));
  require(transport.has_value(), "the transport connects to the daemon");
  auto result = co_await transport->call<json::Value>("health");
  co_return result ? std::nullopt : std::optional(result.error().display());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kwel::testing::TempDir dir;
  const std::string socket_path = dir.file("daemon.sock");
  const std::string reply(reinterpret_cast<const char*>(data), size);
  // Writes the reply, ends its side and reads until the client hangs up, so the client's
  // request never meets a closed socket and every framing ends where the reply does.
  const kwel::testing::RawDaemon daemon(
      socket_path, [&reply](kwel::testing::RawConnection& client, std::size_t) {
        client.send(reply);
        client.drain();
      });
  const auto error = kwel::testing::run_sync(call(socket_path));
  require(!error || kwel::openrpc::is_utf8(*error), "error display is valid UTF-8");
  return 0;
}
