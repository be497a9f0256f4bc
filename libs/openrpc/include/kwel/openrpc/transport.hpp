// One JSON-RPC 2.0 endpoint: a Unix socket spoken to with plain HTTP/1.1 (a fresh connection
// per call), or an http/https URL.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kwel/openrpc/envelope.hpp"
#include "kwel/openrpc/error.hpp"

namespace kwel::openrpc {

namespace asio = boost::asio;

// Settings of the URL kind's HTTP client.
struct HttpOptions {
  // Counted from sending the request until the whole response body has been read.
  std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
  // An extra PEM file of trusted roots, besides the system's trust store.
  std::optional<std::string> extra_ca_file;
};

class HttpClient;  // the URL kind's client; defined with the URL exchange

class OpenRpcTransport {
 public:
  struct UnixSocket {
    std::string socket_path;
    std::string http_path;
  };
  struct Http {
    std::string url;
  };
  using TransportType = std::variant<UnixSocket, Http>;

  // Connects once to the socket to see that something accepts connections, then closes
  // that connection again.
  static asio::awaitable<std::expected<OpenRpcTransport, OpenRpcError>> unix_socket(
      std::string path);
  // Builds the HTTP client; does not connect and does not check the URL.
  static std::expected<OpenRpcTransport, OpenRpcError> http(std::string url,
                                                            HttpOptions options = {});

  OpenRpcTransport(OpenRpcTransport&& other) noexcept;
  OpenRpcTransport& operator=(OpenRpcTransport&&) = delete;
  OpenRpcTransport(const OpenRpcTransport&) = delete;
  ~OpenRpcTransport();

  // One call: takes the next id, writes the envelope, carries it to the endpoint and reads
  // the reply's "result" as R. Calls may run concurrently on one transport.
  template <class R, class P = json::Empty>
  asio::awaitable<std::expected<R, OpenRpcError>> call(std::string_view method,
                                                       const P& params = {}) const {
    // The request is written before the coroutine starts, so nothing the caller passed
    // by reference needs to outlive this call expression.
    return finish<R>(write_rpc_request(method, params, take_id()), this);
  }

 private:
  OpenRpcTransport(TransportType kind, std::shared_ptr<const HttpClient> http_client);

  std::uint64_t take_id() const { return next_id_.fetch_add(1); }

  template <class R>
  static asio::awaitable<std::expected<R, OpenRpcError>> finish(
      std::expected<std::string, OpenRpcError> request, const OpenRpcTransport* self) {
    if (!request) co_return std::unexpected(std::move(request.error()));
    auto text = co_await self->send(std::move(*request));
    if (!text) co_return std::unexpected(std::move(text.error()));
    co_return parse_rpc_response<R>(*text);
  }

  // Carries one written request to the endpoint and gives the reply body as text.
  asio::awaitable<std::expected<std::string, OpenRpcError>> send(std::string request) const;

  TransportType kind_;
  std::shared_ptr<const HttpClient> http_client_;
  mutable std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace kwel::openrpc
