// The URL kind: JSON-RPC posted to an http or https URL with a total time limit per request.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <expected>
#include <memory>
#include <string>

#include "kwel/openrpc/error.hpp"
#include "kwel/openrpc/transport.hpp"

namespace kwel::openrpc {

class HttpClient {
 public:
  // Prepares TLS (the system's trust store, plus the extra roots if given). Fails with the
  // TLS library's text when the roots cannot be loaded.
  static std::expected<std::shared_ptr<const HttpClient>, std::string> build(HttpOptions options);

  // POSTs body to url and gives the response body as text (bad UTF-8 replaced).
  asio::awaitable<std::expected<std::string, OpenRpcError>> post(std::string url,
                                                                 std::string body) const;

  explicit HttpClient(HttpOptions options, std::unique_ptr<asio::ssl::context> tls)
      : options_(std::move(options)), tls_(std::move(tls)) {}

 private:
  HttpOptions options_;
  std::unique_ptr<asio::ssl::context> tls_;
};

}  // namespace kwel::openrpc
