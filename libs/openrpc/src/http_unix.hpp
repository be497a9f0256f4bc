// The socket kind: one call over a fresh connection to a Unix socket.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <expected>
#include <string>

#include "http_exchange.hpp"
#include "kwel/openrpc/error.hpp"
#include "kwel/openrpc/transport.hpp"

namespace kwel::openrpc::detail {

// A client connection that is over for the peer the moment it is dropped. Closing the
// descriptor alone does not always tell the peer: while another runtime thread's epoll wait
// holds the socket's file, the kernel keeps the socket open until that wait returns, and a
// daemon that serves one connection at a time would wait for our end of it forever (while we
// wait for its answer on the next). Shutting both directions down reaches the peer at once.
class Connection {
 public:
  explicit Connection(asio::local::stream_protocol::socket socket) : socket_(std::move(socket)) {}
  Connection(Connection&&) = default;
  Connection& operator=(Connection&&) = delete;
  ~Connection() {
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  }
  asio::local::stream_protocol::socket& socket() { return socket_; }

 private:
  asio::local::stream_protocol::socket socket_;
};

// Opens a Unix-domain stream connection in non-blocking mode and asks `options.check_peer`
// about its listener, or gives Connection "Failed to connect to {path}: ..." (Timeout when
// `limit` runs out first).
asio::awaitable<std::expected<Connection, OpenRpcError>> connect_unix(
    const std::string& path, const TransportOptions& options, CallLimit& limit);

// Posts body to http_path over a fresh connection to socket_path and gives the body of a 2xx
// response. The connection is closed when this returns, on every path.
asio::awaitable<std::expected<std::string, OpenRpcError>> http_post_unix(
    const std::string& socket_path, const std::string& http_path, const std::string& body,
    const TransportOptions& options, CallLimit& limit);

}  // namespace kwel::openrpc::detail
