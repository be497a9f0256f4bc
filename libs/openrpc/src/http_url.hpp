// The URL kind: JSON-RPC posted to an http or https URL with a total time limit per request.
// The transport reaches its client only through this interface, and OpenRpcTransport::http,
// the one place that builds one, is defined with the exchange: a program that never builds a
// URL transport links neither the exchange nor TLS, and loads no TLS library when it starts.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>

#include "http_exchange.hpp"
#include "kwel/openrpc/error.hpp"

namespace kwel::openrpc {

namespace asio = boost::asio;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // POSTs body to url within `limit` and gives the response body as text (bad UTF-8
  // replaced); a reply of more than `reply_limit` bytes fails the call.
  virtual asio::awaitable<std::expected<std::string, OpenRpcError>> post(
      const std::string& url, const std::string& body, std::uint64_t reply_limit,
      detail::CallLimit& limit) const = 0;
};

}  // namespace kwel::openrpc
