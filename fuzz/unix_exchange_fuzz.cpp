// One call over a Unix socket whose daemon answers with the fuzz input, byte for byte.
#include <cstddef>
#include <cstdint>
#include <mutex>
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

// The daemon and the transport last the whole run: making them anew for each input would
// cost more than the exchange itself.
struct Harness {
  std::string reply_now() {
    std::lock_guard lock(mutex);
    return reply;
  }

  kwel::testing::TempDir dir;
  std::mutex mutex;   // the daemon's thread reads the reply
  std::string reply;  // the input being tried
  // Writes the reply, ends its side and reads until the client hangs up, so the client's
  // request never meets a closed socket and every framing ends where the reply does.
  kwel::testing::RawDaemon daemon{dir.file("daemon.sock"),
                                  [this](kwel::testing::RawConnection& client, std::size_t) {
                                    client.send(reply_now());
                                    client.drain();
                                  }};
  std::optional<OpenRpcTransport> transport;
};

Harness& harness() {
  static Harness h;
  static const bool opened = [] {
    auto transport =
        kwel::testing::run_sync(OpenRpcTransport::unix_socket(h.dir.file("daemon.sock")));
    if (transport) h.transport.emplace(std::move(*transport));
    return h.transport.has_value();
  }();
  require(opened, "the transport connects to the daemon");
  return h;
}

// Nothing when the call succeeds, else its error as shown.
asio::awaitable<std::optional<std::string>> call(const OpenRpcTransport* transport) {
  auto result = co_await transport->call<json::Value>("health");
  co_return result ? std::nullopt : std::optional(result.error().display());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  {
    std::lock_guard lock(h.mutex);
    h.reply.assign(reinterpret_cast<const char*>(data), size);
  }
  const auto error = kwel::testing::run_sync(call(&*h.transport));
  require(!error || kwel::openrpc::is_utf8(*error), "error display is valid UTF-8");
  return 0;
}
