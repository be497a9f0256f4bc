/*
 * Makes one HTTP POST over a new Unix socket connection. Connecting comes first, with retries
 * while the daemon's queue is full, then the optional check of the peer, and only then is the
 * request sent through the shared exchange. The call's limit watches first the retry pause and
 * later the socket, and a failure that comes after it expired is reported as a time-out. The
 * socket must be in non-blocking mode, since both the connect retries and the eager exchange rely
 * on calls that return at once.
 */
#include "http_unix.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>

#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc::detail {

namespace {

using Socket = asio::local::stream_protocol::socket;
using namespace std::chrono_literals;

error_code system_error(int number) {
  return {number, boost::system::system_category()};
}

// A daemon whose queue of waiting connections is full turns a connect away at once (EAGAIN)
// where a blocking connect would wait for room. The connect is tried again for this long.
constexpr auto kFullQueuePatience = 2s;

// Whether `target` can stand in a request line: origin form, printable ASCII without spaces.
bool valid_request_target(std::string_view target) {
  // A space, CR or LF in the target would end it early and change the rest of the request head, so
  // such a target is refused rather than escaped.
  if (target.empty() || target.front() != '/') return false;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

}  // namespace

asio::awaitable<std::expected<Connection, OpenRpcError>> connect_unix(
    const std::string& path, const TransportOptions& options, CallLimit& limit) {
  // The limit is asked first: when it has expired, its own words replace the reason passed in.
  auto failed = [&](const std::string& why) -> std::unexpected<OpenRpcError> {
    std::string text = "Failed to connect to " + path + ": ";
    if (limit.expired())
      return std::unexpected(OpenRpcError(OpenRpcError::Timeout{text + limit.why()}));
    return std::unexpected(OpenRpcError(OpenRpcError::Connection{text + why}));
  };
  Socket socket(co_await asio::this_coro::executor);
  // A NUL byte would silently turn the path into an abstract-namespace address, and a path
  // longer than sun_path cannot be expressed at all: both are refused like the kernel would.
  if (path.find('\0') != std::string::npos) co_return failed(error_text(system_error(EINVAL)));
  // The comparison is >= because the terminating NUL needs a place too: with the 108 bytes Linux
  // gives sun_path, a path of 107 bytes is the longest accepted.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return failed(error_text(system_error(ENAMETOOLONG)));
  }
  const asio::local::stream_protocol::endpoint endpoint(path);
  error_code ec;
  socket.open(endpoint.protocol(), ec);
  // Without this, connect would block the whole thread on a full queue instead of giving EAGAIN,
  // and the exchange's direct reads and writes would block as well.
  if (!ec) socket.non_blocking(true, ec);
  if (ec) co_return failed(error_text(ec));

  // A local connection is made at once, unless the daemon's queue is full.
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) !=
      0) {
    if (errno != EAGAIN) co_return failed(error_text(system_error(errno)));
    const auto began = std::chrono::steady_clock::now();
    asio::steady_timer pause(socket.get_executor());
    // Declared after the timer and so destroyed before it: the callback never refers to a dead
    // timer.
    const auto watching_pause = limit.watch([&pause] { pause.cancel(); });
    // The pauses double up to a ceiling: 1, 2, 4, 8, 16, 32, then 50 ms each time. A short burst
    // is passed quickly, and a long one does not keep the thread busy.
    for (auto wait = 1ms;; wait = std::min(2 * wait, std::chrono::milliseconds(50))) {
      // Checked before a pause, not during it, so the last attempt may fall slightly after the two
      // seconds.
      if (std::chrono::steady_clock::now() - began >= kFullQueuePatience) {
        co_return failed("its queue of waiting connections stayed full for " +
                         seconds_text(kFullQueuePatience));
      }
      pause.expires_after(wait);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // The error code of the pause is not looked at: expired() tells whether the limit ended it.
      // The reason is empty because the limit's own text takes its place.
      if (limit.expired()) co_return failed("");
      if (::connect(socket.native_handle(), endpoint.data(),
                    static_cast<socklen_t>(endpoint.size())) == 0) {
        break;
      }
      // Only a full queue is worth another try; any other error, such as a daemon that has gone
      // away meanwhile, ends the loop at once.
      if (errno != EAGAIN) co_return failed(error_text(system_error(errno)));
    }
  }

  // Done before a byte of the request is written, so a refused peer sees nothing of it.
  if (options.check_peer) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // For a Unix stream client, the kernel reports the credentials recorded when the listener
    // called listen, not those of whichever process accepts.
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
      co_return failed(error_text(system_error(errno)));
    }
    // A returned value is the reason for refusal; an empty one lets the connection through.
    if (auto refused = options.check_peer({peer.pid, peer.uid, peer.gid})) {
      co_return failed(*refused);
    }
  }
  co_return Connection(std::move(socket));
}

asio::awaitable<std::expected<std::string, OpenRpcError>> http_post_unix(
    const std::string& socket_path, const std::string& http_path, const std::string& body,
    const TransportOptions& options, CallLimit& limit) {
  auto connected = co_await connect_unix(socket_path, options, limit);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  Socket& socket = connected->socket();
  // This watch ends before the connection does, as it is declared later, so the callback's
  // reference to the socket stays valid.
  const auto watching_socket = limit.watch([&socket] { socket.cancel(); });

  if (!valid_request_target(http_path)) {
    co_return std::unexpected(OpenRpcError::Transport{
        "Failed to build request: invalid request target '" + lossy_utf8(http_path) + "'"});
  }
  auto response = co_await exchange(socket, {http_path, "localhost", body}, options.reply_limit);
  if (!response) {
    const std::string what = response.error().phase == Phase::request
                                 ? "Request failed: "
                                 : "Failed to read response body: ";
    // When the limit cancels the socket, the exchange reports just an aborted operation, so the
    // limit is asked before the exchange's own text is used. The phase still tells how far the
    // call got.
    if (limit.expired()) co_return std::unexpected(OpenRpcError::Timeout{what + limit.why()});
    co_return std::unexpected(OpenRpcError::Transport{what + response.error().text()});
  }
  // Redirects are not followed: a 302 is an error like a 404, and the excerpt of its body goes
  // into the message.
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(OpenRpcError::Transport{"HTTP " + status_text(response->status) +
                                                      " from " + http_path + ": " +
                                                      error_excerpt(response->body)});
  }
  co_return std::move(response->body);
}

}  // namespace kwel::openrpc::detail
