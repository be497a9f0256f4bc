/*
 * Makes HTTP and HTTPS POST requests to a URL, with a new connection for each. A request parses
 * the URL, resolves the host, connects, performs the TLS handshake if the scheme is https, and
 * hands the stream to the shared exchange. The call's limit is pointed at whatever the current
 * step waits on, and failures are worded by the stage they occur in, with the URL redacted. The
 * TLS context is prepared once, when the transport is created, and is used by later requests
 * without being changed.
 */
#include "http_url.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <memory>

#include "http_exchange.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/openrpc/transport.hpp"

namespace kwel::openrpc {

using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// Where in a request a failure happened decides its variant: a time-out anywhere is Timeout,
// a failure while connecting is Connection, anything else is Transport.
enum class Stage { connect, request, body };

// The failures of one request, worded.
struct Failures {
  std::string url;  // redacted
  // Held by reference and read when a failure is worded, so the limit must outlive this object and
  // its state at that moment counts.
  const detail::CallLimit& limit;

  OpenRpcError operator()(Stage stage, const error_code& ec) const {
    return (*this)(stage, ec, detail::error_text(ec));
  }
  OpenRpcError operator()(Stage stage, const detail::ExchangeFailure& failure) const {
    return (*this)(stage, failure.ec, failure.text());
  }
  OpenRpcError operator()(Stage stage, const error_code& ec, const std::string& what) const {
    // A cancelled step reports an aborted operation, which would tell the user nothing; once the
    // limit has expired, its text is shown instead.
    const std::string why = limit.expired() ? limit.why() : what;
    const std::string text = stage == Stage::connect ? "cannot connect to " + url + ": " + why
                             : stage == Stage::request
                                 ? "request to " + url + " failed: " + why
                                 : "cannot read the response body from " + url + ": " + why;
    // The operating system can also give up on a connection by itself. That counts as Timeout too,
    // though the text is then the system's and not the limit's.
    if (limit.expired() || ec == asio::error::timed_out) return OpenRpcError::Timeout{text};
    if (stage == Stage::connect) return OpenRpcError::Connection{text};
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
  // The absolute-URI grammar has no fragment, so a URL with a "#" part is refused here, as is one
  // without a scheme.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) {
    return std::unexpected("invalid URL " + redacted(url) + ": " + parsed.error().message());
  }
  Target t;
  if (parsed->scheme() == "https") {
    t.tls = true;
  } else if (parsed->scheme() != "http") {
    return std::unexpected("URL " + redacted(url) + " is neither http nor https");
  }
  // host_name is empty when the host is an IP literal; host_address then gives the address without
  // the brackets of IPv6, as the resolver and the certificate check need it.
  t.host = parsed->host_name().empty() ? std::string(parsed->host_address())
                                       : std::string(parsed->host_name());
  if (t.host.empty()) return std::unexpected("URL " + redacted(url) + " has no host");
  t.port = parsed->has_port() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  // Taken as written in the URL, so brackets stay and a port appears only if the URL has one.
  t.host_header = std::string(parsed->encoded_host_and_port());
  t.request_target = std::string(parsed->encoded_target());
  if (t.request_target.empty()) t.request_target = "/";
  return t;
}

// The exchange on a connected stream; a status outside 2xx is reported without its body.
template <class Stream>
asio::awaitable<std::expected<std::string, OpenRpcError>> post_on(Stream& stream,
                                                                  const Target& target,
                                                                  const std::string& body,
                                                                  std::uint64_t reply_limit,
                                                                  const Failures& failed) {
  auto response = co_await detail::exchange(
      stream, {target.request_target, target.host_header, body}, reply_limit);
  if (!response) {
    // Both kinds of exchange failure end as Transport unless time ran out; the phase only selects
    // the wording.
    co_return std::unexpected(
        failed(response.error().phase == detail::Phase::request ? Stage::request : Stage::body,
               response.error()));
  }
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(
        OpenRpcError::Transport{"HTTP error: " + detail::status_text(response->status)});
  }
  co_return lossy_utf8(response->body);
}

// Holds just the TLS context, so one client can serve many posts: sockets, resolver and limit
// belong to the single call.
class UrlClient final : public HttpClient {
 public:
  explicit UrlClient(std::unique_ptr<asio::ssl::context> tls) : tls_(std::move(tls)) {}

  asio::awaitable<std::expected<std::string, OpenRpcError>> post(
      const std::string& url, const std::string& body, std::uint64_t reply_limit,
      detail::CallLimit& limit) const override;

 private:
  std::unique_ptr<asio::ssl::context> tls_;
};

asio::awaitable<std::expected<std::string, OpenRpcError>> UrlClient::post(
    const std::string& url, const std::string& body, std::uint64_t reply_limit,
    detail::CallLimit& limit) const {
  auto target = parse_url(url);
  if (!target) co_return std::unexpected(OpenRpcError::Transport{target.error()});
  auto executor = co_await asio::this_coro::executor;
  // Built from the redacted URL, so the messages made through it cannot show the parts that
  // redacted removes.
  const Failures failed{redacted(url), limit};

  error_code ec;
  tcp::resolver resolver(executor);
  tcp::resolver::results_type endpoints;
  {
    // The inner scope ends this watch before the socket's begins. If it lived on, its end would
    // empty the slot that the socket's watch had filled, and the limit could no longer stop the
    // call.
    const auto watching = limit.watch([&resolver] { resolver.cancel(); });
    endpoints = co_await resolver.async_resolve(target->host, target->port,
                                                asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) co_return std::unexpected(failed(Stage::connect, ec));

  tcp::socket socket(executor);
  const auto watching = limit.watch([&socket] { socket.cancel(); });
  // Tries the resolved addresses in turn until one accepts. The error left in ec is that of the
  // last attempt, and the one limit covers them all.
  co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(failed(Stage::connect, ec));
  if (!target->tls) co_return co_await post_on(socket, *target, body, reply_limit, failed);

  asio::ssl::stream<tcp::socket> tls_stream(std::move(socket), *tls_);
  // The socket has moved into the TLS stream, so the earlier callback now refers to an empty
  // socket. This watch replaces it with one that cancels the socket where it now lives, and it
  // ends before the stream is destroyed.
  const auto watching_tls = limit.watch([&tls_stream] { tls_stream.next_layer().cancel(); });
  error_code ip_check;
  // Only the error matters: it is set when the host is not an IP literal, which means it is a name
  // and gets SNI.
  asio::ip::make_address(target->host, ip_check);
  // SNI is for host names only; an IP literal is checked against the certificate as is.
  // This is what OpenSSL's SSL_set_tlsext_host_name macro expands to, without its C cast;
  // OpenSSL copies the name and never writes through the pointer.
  if (ip_check && !SSL_ctrl(tls_stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                            TLSEXT_NAMETYPE_host_name, const_cast<char*>(target->host.c_str()))) {
    co_return std::unexpected(OpenRpcError::Connection{"cannot connect to " + failed.url +
                                                       ": cannot set the TLS server name"});
  }
  // A chain to a trusted root is not enough: the certificate must also be for this host. The
  // callback has to be in place before the handshake, which is when it is called.
  tls_stream.set_verify_callback(asio::ssl::host_name_verification(target->host));
  co_await tls_stream.async_handshake(asio::ssl::stream_base::client,
                                      asio::redirect_error(asio::use_awaitable, ec));
  // A failed handshake, including a rejected certificate, counts as a failure to connect, since no
  // part of the request has been sent.
  if (ec) co_return std::unexpected(failed(Stage::connect, ec));
  co_return co_await post_on(tls_stream, *target, body, reply_limit, failed);
}

}  // namespace

// TLS is prepared here (the system's trust store, plus the extra roots if given); the call
// fails with the TLS library's text when the roots cannot be loaded.
std::expected<OpenRpcTransport, OpenRpcError> OpenRpcTransport::http(std::string url,
                                                                     TransportOptions options) {
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  tls->set_default_verify_paths(ec);
  // The extra file adds to the system's roots and does not replace them. It is skipped if the
  // first step failed, so ec keeps the earlier error.
  if (!ec && options.extra_ca_file) tls->load_verify_file(*options.extra_ca_file, ec);
  if (ec) {
    return std::unexpected(OpenRpcError::Connection{"cannot load the trusted certificates: " +
                                                    detail::error_text(ec)});
  }
  // Makes the handshake fail when the server's certificate does not pass verification; without it
  // a client would carry on regardless.
  tls->set_verify_mode(asio::ssl::verify_peer);
  // Only an absent limit is filled in; one that the caller chose is kept.
  if (!options.time_limit) options.time_limit = kUrlTimeLimit;
  // The URL is not examined here: parse_url does that during a post, so a malformed one shows up
  // as a Transport error of the request and not as a failure to create the transport.
  return OpenRpcTransport(Http{std::move(url), std::make_shared<const UrlClient>(std::move(tls))},
                          std::move(options));
}

}  // namespace kwel::openrpc
