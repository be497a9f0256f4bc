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

// Runs `step` (given the call's limit) within `limit`. A limited call runs on a strand of its
// own, so the limit's timer and the call's operations take turns and the timer can cancel
// what the call waits for; a call without a limit runs where it was started, at no cost.
template <class T, class Step>
asio::awaitable<T> within(std::optional<std::chrono::milliseconds> limit, Step step) {
  auto executor = co_await asio::this_coro::executor;
  if (!limit) {
    detail::CallLimit none(executor, std::nullopt);
    co_return co_await step(none);
  }
  co_return co_await asio::co_spawn(
      asio::make_strand(executor),
      [limit, step = std::move(step)]() -> asio::awaitable<T> {
        detail::CallLimit call_limit(co_await asio::this_coro::executor, limit);
        co_return co_await step(call_limit);
      },
      asio::use_awaitable);
}

}  // namespace

OpenRpcTransport::OpenRpcTransport(TransportType kind, TransportOptions options,
                                   std::shared_ptr<const HttpClient> client)
    : kind_(std::move(kind)), options_(std::move(options)), http_client_(std::move(client)) {}

OpenRpcTransport::OpenRpcTransport(OpenRpcTransport&& other) noexcept
    : kind_(std::move(other.kind_)),
      options_(std::move(other.options_)),
      http_client_(std::move(other.http_client_)),
      next_id_(other.next_id_.load()) {}

OpenRpcTransport::~OpenRpcTransport() = default;

asio::awaitable<std::expected<OpenRpcTransport, OpenRpcError>> OpenRpcTransport::unix_socket(
    std::string path, TransportOptions options) {
  // The probe connection is ended as soon as it is made.
  using Probe = std::expected<void, OpenRpcError>;
  auto probe = co_await within<Probe>(
      options.time_limit, [&path, &options](detail::CallLimit& limit) -> asio::awaitable<Probe> {
        auto connected = co_await detail::connect_unix(path, options, limit);
        if (!connected) co_return std::unexpected(std::move(connected.error()));
        co_return Probe{};
      });
  if (!probe) co_return std::unexpected(std::move(probe.error()));
  co_return OpenRpcTransport(UnixSocket{std::move(path), "/rpc"}, std::move(options), nullptr);
}

asio::awaitable<std::expected<std::string, OpenRpcError>> OpenRpcTransport::send(
    std::string request) const {
  using Body = std::expected<std::string, OpenRpcError>;
  co_return co_await within<Body>(
      options_.time_limit, [this, &request](detail::CallLimit& limit) -> asio::awaitable<Body> {
        if (const auto* socket_kind = std::get_if<UnixSocket>(&kind_)) {
          auto body = co_await detail::http_post_unix(
              socket_kind->socket_path, socket_kind->http_path, request, options_, limit);
          if (!body) co_return std::unexpected(std::move(body.error()));
          if (const std::size_t valid = utf8_valid_prefix(*body); valid != body->size()) {
            co_return std::unexpected(OpenRpcError::Deserialization{
                "Response is not valid UTF-8: invalid byte at offset " + std::to_string(valid)});
          }
          co_return std::move(*body);
        }
        // Only OpenRpcTransport::http makes the URL kind, and always with its client.
        co_return co_await http_client_->post(std::get<Http>(kind_).url, request, limit);
      });
}

}  // namespace kwel::openrpc
