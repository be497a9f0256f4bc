#include "http_url.hpp"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>
#include <memory>
#include <variant>

#include "http_unix.hpp"
#include "kwel/openrpc/envelope.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/openrpc/transport.hpp"
#include "response_reader.hpp"

namespace kwel::openrpc {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// Where in the exchange a failure happened decides its variant: a time-out anywhere is
// Timeout, a failure while connecting is Connection, anything else is Transport.
enum class Phase { Connect, Exchange, Body };

// The failures of one request, worded.
struct Failures {
  const std::string& url;
  std::chrono::milliseconds time_limit;

  OpenRpcError operator()(Phase phase, const error_code& ec) const {
    // Our own limit ran out (Beast's time-out), or the system gave up (ETIMEDOUT).
    const bool own_limit = ec == beast::error::timeout;
    const std::string why = own_limit
                                ? "timed out after " + std::to_string(time_limit.count()) + " ms"
                                : detail::error_text(ec);
    const std::string text = phase == Phase::Connect ? "cannot connect to " + url + ": " + why
                             : phase == Phase::Exchange
                                 ? "request to " + url + " failed: " + why
                                 : "cannot read the response body from " + url + ": " + why;
    if (own_limit || ec == asio::error::timed_out) return OpenRpcError::Timeout{text};
    if (phase == Phase::Connect) return OpenRpcError::Connection{text};
    return OpenRpcError::Transport{text};
  }
};

struct Target {
  bool tls = false;
  std::string host;  // without brackets, for SNI and name checks
  std::string host_header;
  std::string port;
  std::string request_target;
};

std::expected<Target, std::string> parse_url(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::unexpected("invalid URL " + url + ": " + parsed.error().message());
  Target t;
  if (parsed->scheme() == "https") {
    t.tls = true;
  } else if (parsed->scheme() != "http") {
    return std::unexpected("URL " + url + " is neither http nor https");
  }
  t.host = parsed->host_name().empty() ? std::string(parsed->host_address())
                                       : std::string(parsed->host_name());
  if (t.host.empty()) return std::unexpected("URL " + url + " has no host");
  t.port = parsed->has_port() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.host_header = std::string(parsed->encoded_host_and_port());
  t.request_target = std::string(parsed->encoded_target());
  if (t.request_target.empty()) t.request_target = "/";
  return t;
}

template <class Stream>
asio::awaitable<std::expected<std::string, OpenRpcError>> exchange(Stream& stream,
                                                                   const Target& target,
                                                                   std::string body,
                                                                   const Failures& failed) {
  http::request<http::string_body> request{http::verb::post, target.request_target, 11};
  request.set(http::field::host, target.host_header);
  request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  request.prepare_payload();

  error_code ec;
  co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Phase::Exchange, ec));

  beast::flat_buffer buffer;
  detail::ResponseReader parser;
  co_await http::async_read_header(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Phase::Exchange, ec));
  const unsigned code = parser.status();
  if (code < 200 || code > 299) {
    co_return std::unexpected(OpenRpcError::Transport{"HTTP error: " + detail::status_text(code)});
  }
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Phase::Body, ec));
  co_return lossy_utf8(parser.body());
}

class UrlClient final : public HttpClient {
 public:
  UrlClient(HttpOptions options, std::unique_ptr<asio::ssl::context> tls)
      : options_(std::move(options)), tls_(std::move(tls)) {}

  asio::awaitable<std::expected<std::string, OpenRpcError>> post(std::string url,
                                                                 std::string body) const override;

 private:
  HttpOptions options_;
  std::unique_ptr<asio::ssl::context> tls_;
};

asio::awaitable<std::expected<std::string, OpenRpcError>> UrlClient::post(std::string url,
                                                                          std::string body) const {
  auto target = parse_url(url);
  if (!target) co_return std::unexpected(OpenRpcError::Transport{target.error()});
  auto executor = co_await asio::this_coro::executor;
  const Failures failed{url, options_.time_limit};

  error_code ec;
  tcp::resolver resolver(executor);
  auto endpoints = co_await resolver.async_resolve(target->host, target->port,
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Phase::Connect, ec));

  // One deadline for the whole request: every later step of this stream shares it.
  beast::tcp_stream tcp_stream(executor);
  tcp_stream.expires_after(options_.time_limit);
  co_await tcp_stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Phase::Connect, ec));

  if (!target->tls) co_return co_await exchange(tcp_stream, *target, std::move(body), failed);

  beast::ssl_stream<beast::tcp_stream> tls_stream(std::move(tcp_stream), *tls_);
  error_code ip_check;
  asio::ip::make_address(target->host, ip_check);
  // SNI is for host names only; an IP literal is checked against the certificate as is.
  // This is what OpenSSL's SSL_set_tlsext_host_name macro expands to, without its C cast;
  // OpenSSL copies the name and never writes through the pointer.
  if (ip_check && !SSL_ctrl(tls_stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                            TLSEXT_NAMETYPE_host_name, const_cast<char*>(target->host.c_str()))) {
    co_return std::unexpected(
        OpenRpcError::Connection{"cannot connect to " + url + ": cannot set the TLS server name"});
  }
  tls_stream.set_verify_callback(asio::ssl::host_name_verification(target->host));
  co_await tls_stream.async_handshake(asio::ssl::stream_base::client,
                                      asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Phase::Connect, ec));
  co_return co_await exchange(tls_stream, *target, std::move(body), failed);
}

}  // namespace

// TLS is prepared here (the system's trust store, plus the extra roots if given); the call
// fails with the TLS library's text when the roots cannot be loaded.
std::expected<OpenRpcTransport, OpenRpcError> OpenRpcTransport::http(std::string url,
                                                                     HttpOptions options) {
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  tls->set_default_verify_paths(ec);
  if (!ec && options.extra_ca_file) tls->load_verify_file(*options.extra_ca_file, ec);
  if (ec) {
    return std::unexpected(OpenRpcError::Connection{"cannot load the trusted certificates: " +
                                                    detail::error_text(ec)});
  }
  tls->set_verify_mode(asio::ssl::verify_peer);
  return OpenRpcTransport(Http{std::move(url)},
                          std::make_shared<const UrlClient>(std::move(options), std::move(tls)));
}

}  // namespace kwel::openrpc
