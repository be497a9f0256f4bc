#include "kwel/openrpc/transport.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http_unix.hpp"
#include "http_url.hpp"
#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc {
namespace {

// Runs `step` (given the call's limit) within `limit` on a strand of its own, so that the
// limit's timer and the call's operations take turns and the timer can cancel what the call
// waits for.
template <class T, class Step>
asio::awaitable<T> within(std::chrono::milliseconds limit, Step step) {
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(
      asio::make_strand(executor),
      [limit, step = std::move(step)]() -> asio::awaitable<T> {
        detail::CallLimit call_limit(co_await asio::this_coro::executor, limit);
        co_return co_await step(call_limit);
      },
      asio::use_awaitable);
}

// The limit of every call without one. It holds nothing and is never written, so one serves
// them all.
detail::CallLimit& unlimited() {
  static detail::CallLimit none;
  return none;
}

// The probe connection is ended as soon as it is made.
asio::awaitable<std::expected<void, OpenRpcError>> probe(const std::string& path,
                                                         const TransportOptions& options,
                                                         detail::CallLimit& limit) {
  auto connected = co_await detail::connect_unix(path, options, limit);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  co_return std::expected<void, OpenRpcError>{};
}

}  // namespace

OpenRpcTransport::OpenRpcTransport(TransportType kind, TransportOptions options)
    : kind_(std::move(kind)), options_(std::move(options)) {}

OpenRpcTransport::OpenRpcTransport(OpenRpcTransport&& other) noexcept
    : kind_(std::move(other.kind_)),
      options_(std::move(other.options_)),
      next_id_(other.next_id_.load()) {}

OpenRpcTransport::~OpenRpcTransport() = default;

asio::awaitable<std::expected<OpenRpcTransport, OpenRpcError>> OpenRpcTransport::unix_socket(
    std::string path, TransportOptions options) {
  std::expected<void, OpenRpcError> probed;
  if (options.time_limit) {
    probed = co_await within<std::expected<void, OpenRpcError>>(
        *options.time_limit,
        [&path, &options](detail::CallLimit& limit) { return probe(path, options, limit); });
  } else {
    probed = co_await probe(path, options, unlimited());
  }
  if (!probed) co_return std::unexpected(std::move(probed.error()));
  co_return OpenRpcTransport(UnixSocket{std::move(path), "/rpc"}, std::move(options));
}

// A call without a limit goes straight to the endpoint: no frame of its own, no strand, no
// timer.
asio::awaitable<std::expected<std::string, OpenRpcError>> OpenRpcTransport::send(
    std::string request, CallTimeLimit limit) const {
  if (options_.time_limit && (!limit || *options_.time_limit < *limit)) {
    limit = options_.time_limit;
  }
  if (limit) return send_within(std::move(request), *limit);
  return carry(std::move(request), unlimited());
}

asio::awaitable<std::expected<std::string, OpenRpcError>> OpenRpcTransport::send_within(
    std::string request, std::chrono::milliseconds limit) const {
  co_return co_await within<std::expected<std::string, OpenRpcError>>(
      limit, [this, &request](detail::CallLimit& call_limit) {
        return carry(std::move(request), call_limit);
      });
}

asio::awaitable<std::expected<std::string, OpenRpcError>> OpenRpcTransport::carry(
    std::string request, detail::CallLimit& limit) const {
  if (const auto* socket_kind = std::get_if<UnixSocket>(&kind_)) {
    auto body = co_await detail::http_post_unix(socket_kind->socket_path, socket_kind->http_path,
                                                request, options_, limit);
    if (!body) co_return std::unexpected(std::move(body.error()));
    if (const std::size_t valid = utf8_valid_prefix(*body); valid != body->size()) {
      co_return std::unexpected(OpenRpcError::Deserialization{
          "Response is not valid UTF-8: invalid byte at offset " + std::to_string(valid)});
    }
    co_return std::move(*body);
  }
  const Http& url_kind = std::get<Http>(kind_);
  co_return co_await url_kind.http_client->post(url_kind.url, request, options_.reply_limit, limit);
}

}  // namespace kwel::openrpc
