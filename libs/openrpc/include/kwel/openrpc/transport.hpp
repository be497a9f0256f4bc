// One JSON-RPC 2.0 endpoint: a Unix socket spoken to with plain HTTP/1.1 (a fresh connection
// per call), or an http/https URL.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kwel/openrpc/envelope.hpp"
#include "kwel/openrpc/error.hpp"

namespace kwel::openrpc {

namespace asio = boost::asio;

// Who accepted a connection on a Unix socket, as the kernel recorded it when the daemon began
// to listen.
struct PeerCredentials {
  std::int64_t pid = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// Far beyond any reply a broker or a supervisor sends.
inline constexpr std::uint64_t kReplyLimit = std::uint64_t{64} << 20;

// How a transport makes its calls; one record for both kinds.
struct TransportOptions {
  // A limit for each whole call: connecting, sending the request and reading the whole reply.
  // A call that runs past it fails with Timeout. A socket has none unless one is given; a URL
  // has kUrlTimeLimit unless another is given.
  std::optional<std::chrono::milliseconds> time_limit;
  // Socket kind: asked about the listener of each connection (the probe included) before
  // anything is sent; gives the reason to refuse it, or nothing to go on.
  std::function<std::optional<std::string>(const PeerCredentials&)> check_peer;
  // URL kind: an extra PEM file of trusted roots, besides the system's trust store.
  std::optional<std::string> extra_ca_file;
  // The most bytes one reply may take on the wire, heads, chunk framing and trailers
  // included. A reply that goes past it ends the call: no daemon can make us hold an
  // endless one.
  std::uint64_t reply_limit = kReplyLimit;
};

inline constexpr std::chrono::milliseconds kUrlTimeLimit = std::chrono::seconds(30);

// The URL kind's client, defined with the URL exchange. Only OpenRpcTransport::http makes
// one, and it is reached through a virtual call so that a program that never makes a URL
// transport links no TLS.
class HttpClient;
namespace detail {
class CallLimit;
}

// A time limit of one call's own, beside the transport's; none leaves the transport's alone.
using CallTimeLimit = std::optional<std::chrono::milliseconds>;

// What every remote operation gives: its result, or the transport's error.
template <class T>
using RpcResult = asio::awaitable<std::expected<T, OpenRpcError>>;

class OpenRpcTransport {
 public:
  struct UnixSocket {
    std::string socket_path;
    std::string http_path;
  };
  struct Http {
    std::string url;
    std::shared_ptr<const HttpClient> http_client;
  };
  using TransportType = std::variant<UnixSocket, Http>;

  // Connects once to the socket to see that something accepts connections, then closes
  // that connection again.
  static asio::awaitable<std::expected<OpenRpcTransport, OpenRpcError>> unix_socket(
      std::string path, TransportOptions options = {});
  // Builds the HTTP client; does not connect and does not check the URL.
  static std::expected<OpenRpcTransport, OpenRpcError> http(std::string url,
                                                            TransportOptions options = {});

  OpenRpcTransport(OpenRpcTransport&& other) noexcept;
  OpenRpcTransport& operator=(OpenRpcTransport&&) = delete;
  OpenRpcTransport(const OpenRpcTransport&) = delete;
  ~OpenRpcTransport();

  // One call: takes the next id, writes the envelope, carries it to the endpoint and reads
  // the reply's "result" as R. Calls may run concurrently on one transport. `limit`, when
  // shorter than the options' time limit, bounds this call alone.
  template <class R, class P = json::Empty>
  asio::awaitable<std::expected<R, OpenRpcError>> call(std::string_view method,
                                                       const P& params = {},
                                                       CallTimeLimit limit = std::nullopt) const {
    // The request is written before the coroutine starts, so nothing the caller passed
    // by reference needs to outlive this call expression.
    return finish<R>(write_rpc_request(method, params, take_id()), this, limit);
  }

 private:
  OpenRpcTransport(TransportType kind, TransportOptions options);

  std::uint64_t take_id() const { return next_id_.fetch_add(1); }

  template <class R>
  static asio::awaitable<std::expected<R, OpenRpcError>> finish(
      std::expected<std::string, OpenRpcError> request, const OpenRpcTransport* self,
      CallTimeLimit limit) {
    if (!request) co_return std::unexpected(std::move(request.error()));
    auto text = co_await self->send(std::move(*request), limit);
    if (!text) co_return std::unexpected(std::move(text.error()));
    co_return parse_rpc_response<R>(*text);
  }

  // Carries one written request to the endpoint and gives the reply body as text, within
  // the shorter of `limit` and the options' time limit.
  asio::awaitable<std::expected<std::string, OpenRpcError>> send(std::string request,
                                                                 CallTimeLimit limit) const;
  // The same within `limit`, on a strand of the call's own.
  asio::awaitable<std::expected<std::string, OpenRpcError>> send_within(
      std::string request, std::chrono::milliseconds limit) const;
  // The same within `limit`.
  asio::awaitable<std::expected<std::string, OpenRpcError>> carry(std::string request,
                                                                  detail::CallLimit& limit) const;

  TransportType kind_;
  TransportOptions options_;
  mutable std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace kwel::openrpc
