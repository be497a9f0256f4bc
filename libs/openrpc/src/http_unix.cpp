#include "http_unix.hpp"

#include <sys/socket.h>

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <optional>

#include "kwel/openrpc/text.hpp"
#include "response_reader.hpp"

namespace kwel::openrpc::detail {

namespace http = boost::beast::http;
using boost::system::error_code;
using Socket = asio::local::stream_protocol::socket;

std::string error_text(const error_code& ec) {
  if (ec.category() == boost::system::system_category()) {
    return ec.message() + " (errno " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

std::string status_text(unsigned code) {
  // The registered reason phrases. Beast's own table also names codes that were never
  // registered (599 and the like), which must show as unknown.
  static constexpr std::pair<unsigned, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  std::string_view reason = "<unknown status code>";
  for (const auto& [known, phrase] : kReasons) {
    if (known == code) reason = phrase;
  }
  return std::to_string(code) + " " + std::string(reason);
}

asio::awaitable<std::expected<Connection, OpenRpcError>> connect_unix(std::string path) {
  auto failed = [&path](const error_code& ec) {
    return std::unexpected(
        OpenRpcError::Connection{"Failed to connect to " + path + ": " + error_text(ec)});
  };
  Socket socket(co_await asio::this_coro::executor);
  // A NUL byte would silently turn the path into an abstract-namespace address, and a path
  // longer than sun_path cannot be expressed at all: both are refused like the kernel would.
  if (path.find('\0') != std::string::npos) {
    co_return failed(error_code(EINVAL, boost::system::system_category()));
  }
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return failed(error_code(ENAMETOOLONG, boost::system::system_category()));
  }
  const asio::local::stream_protocol::endpoint endpoint(path);
  error_code ec;
  socket.open(endpoint.protocol(), ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) co_return failed(ec);
  // A local connection is made at once unless the server's backlog is full; only then is
  // there anything to wait for.
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size()))) {
    if (errno != EAGAIN && errno != EINPROGRESS) {
      co_return failed(error_code(errno, boost::system::system_category()));
    }
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return failed(ec);
  }
  co_return Connection(std::move(socket));
}

namespace {

bool valid_request_target(std::string_view target) {
  if (target.empty() || target.front() != '/') return false;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

}  // namespace

asio::awaitable<std::expected<std::string, OpenRpcError>> http_post_unix(std::string socket_path,
                                                                         std::string http_path,
                                                                         std::string body) {
  auto connected = co_await connect_unix(socket_path);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  Socket& socket = connected->socket();

  if (!valid_request_target(http_path)) {
    co_return std::unexpected(OpenRpcError::Transport{
        "Failed to build request: invalid request target '" + lossy_utf8(http_path) + "'"});
  }
  // Header fields go out in this order and in lower case, like the peers expect them.
  const std::string head = "POST " + http_path +
                           " HTTP/1.1\r\ncontent-type: application/json\r\nhost: localhost\r\n"
                           "content-length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  // The socket is in non-blocking mode: whatever can be written or read at once is, and the
  // task waits for the socket only when it has to. A call to a local daemon then makes
  // hardly more system calls than a blocking client would.
  const std::array<asio::const_buffer, 2> request{asio::buffer(head), asio::buffer(body)};
  boost::beast::buffers_suffix<std::array<asio::const_buffer, 2>> unsent(request);
  error_code ec;
  while (!ec && asio::buffer_size(unsent) > 0) {
    unsent.consume(socket.write_some(unsent, ec));
    if (ec == asio::error::would_block) {
      co_await socket.async_wait(Socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  // The answer takes the server a moment: wait for it rather than try a read that would fail.
  if (!ec) {
    co_await socket.async_wait(Socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) co_return std::unexpected(OpenRpcError::Transport{"Request failed: " + error_text(ec)});

  boost::beast::flat_buffer buffer;
  std::optional<ResponseReader> reader(std::in_place);
  for (;;) {
    if (reader->is_done()) {
      // Informational 1xx answers come before the real one and are skipped.
      if (reader->status() / 100 != 1 || reader->status() == 101) break;
      reader.emplace();
    }
    http::read_some(socket, buffer, *reader, ec);
    if (ec == asio::error::would_block) {
      co_await socket.async_wait(Socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
      co_return std::unexpected(OpenRpcError::Transport{
          (reader->is_header_done() ? "Failed to read response body: " : "Request failed: ") +
          error_text(ec)});
    }
  }

  const unsigned code = reader->status();
  if (code < 200 || code > 299) {
    co_return std::unexpected(OpenRpcError::Transport{
        "HTTP " + status_text(code) + " from " + http_path + ": " + lossy_utf8(reader->body())});
  }
  co_return std::move(reader->body());
}

}  // namespace kwel::openrpc::detail
