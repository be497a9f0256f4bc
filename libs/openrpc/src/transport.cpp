#include "kwel/openrpc/transport.hpp"

#include "http_unix.hpp"
#include "http_url.hpp"
#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc {

OpenRpcTransport::OpenRpcTransport(TransportType kind, std::shared_ptr<const HttpClient> client)
    : kind_(std::move(kind)), http_client_(std::move(client)) {}

OpenRpcTransport::OpenRpcTransport(OpenRpcTransport&& other) noexcept
    : kind_(std::move(other.kind_)),
      http_client_(std::move(other.http_client_)),
      next_id_(other.next_id_.load()) {}

OpenRpcTransport::~OpenRpcTransport() = default;

asio::awaitable<std::expected<OpenRpcTransport, OpenRpcError>> OpenRpcTransport::unix_socket(
    std::string path) {
  // The probe connection is ended as soon as it is made.
  if (auto probe = co_await detail::connect_unix(path); !probe) {
    co_return std::unexpected(std::move(probe.error()));
  }
  co_return OpenRpcTransport(UnixSocket{std::move(path), "/rpc"}, nullptr);
}

asio::awaitable<std::expected<std::string, OpenRpcError>> OpenRpcTransport::send(
    std::string request) const {
  if (const auto* socket_kind = std::get_if<UnixSocket>(&kind_)) {
    auto body = co_await detail::http_post_unix(socket_kind->socket_path, socket_kind->http_path,
                                                std::move(request));
    if (!body) co_return std::unexpected(std::move(body.error()));
    if (const std::size_t valid = utf8_valid_prefix(*body); valid != body->size()) {
      co_return std::unexpected(OpenRpcError::Deserialization{
          "Response is not valid UTF-8: invalid byte at offset " + std::to_string(valid)});
    }
    co_return std::move(*body);
  }
  // Only OpenRpcTransport::http makes the URL kind, and always with its client.
  co_return co_await http_client_->post(std::get<Http>(kind_).url, std::move(request));
}

}  // namespace kwel::openrpc
