// One call over a Unix socket whose daemon answers with the fuzz input, byte for byte.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "check.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/openrpc/transport.hpp"
#include "loopback.hpp"

namespace {

using namespace kwel::fuzz;
using kwel::openrpc::OpenRpcTransport;
namespace json = kwel::openrpc::json;

struct Harness {
  Loopback loopback;
  std::optional<OpenRpcTransport> transport;
};

// The transport's probe connection is taken here, once, so that each input's accept gets
// that input's call.
asio::awaitable<void> open(Harness* h) {
  auto transport = co_await OpenRpcTransport::unix_socket(h->loopback.socket_path());
  if (transport) h->transport.emplace(std::move(*transport));
}

// Writes the reply, ends its side and reads until the client hangs up, so the client's
// request never meets a closed socket and every framing ends where the reply does.
asio::awaitable<void> answer(Acceptor* acceptor, std::string reply) {
  Socket socket = co_await acceptor->async_accept(asio::use_awaitable);
  boost::system::error_code ec;
  co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
  socket.shutdown(Socket::shutdown_send, ec);
  char drain[4096];
  while (!ec) {
    co_await socket.async_read_some(asio::buffer(drain), asio::redirect_error(asio::use_awaitable, ec));
  }
}

asio::awaitable<void> call(const OpenRpcTransport* transport) {
  auto result = co_await transport->call<json::Value>("health");
  if (!result) require(kwel::openrpc::is_utf8(result.error().display()), "error display is valid UTF-8");
}

Harness& harness() {
  static Harness h;
  static const bool opened = [] {
    h.loopback.take_probe();
    asio::co_spawn(h.loopback.io(), open(&h), rethrow);
    h.loopback.run();
    return h.transport.has_value();
  }();
  require(opened, "the transport connects to the loopback daemon");
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  asio::co_spawn(h.loopback.io(),
                 answer(&h.loopback.acceptor(), std::string(reinterpret_cast<const char*>(data), size)),
                 rethrow);
  asio::co_spawn(h.loopback.io(), call(&*h.transport), rethrow);
  h.loopback.run();
  return 0;
}
