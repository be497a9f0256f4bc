// The HTTP/1.1 exchange of one call over a Unix socket.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <expected>
#include <string>

#include "kwel/openrpc/error.hpp"

namespace kwel::openrpc::detail {

namespace asio = boost::asio;

// The operating system's text for a failed socket operation: its words and the error number.
std::string os_error_text(const boost::system::error_code& ec);

// Opens a Unix-domain stream connection in non-blocking mode, or gives Connection "Failed to
// connect to {path}: ...".
asio::awaitable<std::expected<asio::local::stream_protocol::socket, OpenRpcError>> connect_unix(
    std::string path);

// Posts body to http_path over a fresh connection to socket_path and gives the body of a 2xx
// response. The connection is closed when this returns, on every path.
asio::awaitable<std::expected<std::string, OpenRpcError>> http_post_unix(std::string socket_path,
                                                                        std::string http_path,
                                                                        std::string body);

// "500 Internal Server Error"; a code without a standard phrase gets "<unknown status code>".
std::string status_text(unsigned code);

}  // namespace kwel::openrpc::detail
