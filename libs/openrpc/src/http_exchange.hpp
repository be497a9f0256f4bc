// One HTTP/1.1 exchange, written once for every stream a transport speaks over: a Unix
// socket, a TCP connection, a TLS session. It writes the request, reads the whole response
// whatever its framing, and says in which phase a failure happened; each transport kind puts
// its own words around a failure. The call's time limit lives here too, so that both kinds
// keep it the same way.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kwel::openrpc::detail {

namespace asio = boost::asio;
using boost::system::error_code;

// The text of a failed operation: its words, followed by the error number when the operating
// system reported it ("Connection refused (errno 111)"); Beast's and Asio's own errors have
// words only ("end of stream").
std::string error_text(const error_code& ec);

// "500 Internal Server Error"; a code without a registered phrase gets "<unknown status code>".
std::string status_text(unsigned code);

// A time limit as users write it: "30s", "0.5s".
std::string seconds_text(std::chrono::milliseconds limit);

// A size as users read it: "64 MiB", "8 KiB", "1000 bytes".
std::string size_text(std::uint64_t bytes);

// The time limit of one call. When it runs out, whatever the call waits for at that moment is
// cancelled and the call reports a time-out. A call without a limit pays nothing for this.
// The call and the timer must take turns on one strand (or one thread): the timer cancels
// what the call's own operations use.
class CallLimit {
 public:
  CallLimit() = default;  // no limit
  CallLimit(const asio::any_io_executor& executor, std::chrono::milliseconds limit);
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;
  ~CallLimit();

  struct State {
    bool expired = false;
    std::function<void()> cancel;
  };

  // While it lives, the limit's running out cancels what it was given.
  class [[nodiscard]] Watch {
   public:
    explicit Watch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
      if (state_) state_->cancel = nullptr;
    }

   private:
    std::shared_ptr<State> state_;
  };

  // `cancel` stops what the call waits for; it must not outlive what it cancels, and the
  // watch must not outlive it.
  Watch watch(std::function<void()> cancel);
  bool expired() const { return state_ && state_->expired; }
  // "timed out after 1.5s"
  std::string why() const;

 private:
  std::chrono::milliseconds limit_{};
  std::shared_ptr<State> state_;  // shared with the timer's handler
  std::optional<asio::steady_timer> timer_;
};

// Where an exchange failed: while writing the request or reading the response head
// (`request`), or while reading the body.
enum class Phase { request, body };

struct ExchangeFailure {
  Phase phase;
  error_code ec;
  std::string refused;  // why the reply broke a limit of ours, when that ended it

  std::string text() const { return refused.empty() ? error_text(ec) : refused; }
};

// The section of a head or trailer that may be waited for, whole. Only the body is taken as
// it comes, so nothing else piles up while the rest of a line is awaited.
inline constexpr std::size_t kHeadLimit = std::size_t{8} * 1024;
// Informational answers skipped before the real one, at most.
inline constexpr int kMostInformational = 5;

struct HttpRequest {
  std::string_view target;  // origin form: "/rpc"
  std::string_view host;
  std::string_view body;
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;
};

// Reads one response into its status code and its whole body, whatever the framing. The
// framing is the base parser's business; no header field is kept, since nothing above the
// exchange looks at one.
class ResponseReader : public boost::beast::http::basic_parser<false> {
 public:
  ResponseReader() {
    body_limit(boost::none);
    header_limit(kHeadLimit);
    eager(true);
  }

  unsigned status() const { return status_; }
  std::string& body() { return body_; }

 private:
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, string_view, string_view, int,
                       error_code&) override {}
  void on_response_impl(int code, string_view, int, error_code&) override {
    status_ = static_cast<unsigned>(code);
  }
  // A trailer is a head after the body: it counts against the same limit.
  void on_field_impl(boost::beast::http::field, string_view name, string_view value,
                     error_code& ec) override {
    if (!is_header_done()) return;
    trailer_size_ += name.size() + value.size() + 4;  // ": " and CRLF
    if (trailer_size_ > kHeadLimit) ec = boost::beast::http::error::header_limit;
  }
  void on_header_impl(error_code&) override {}
  // A reply that claims a gigabyte and sends ten bytes costs ten bytes: the announced length
  // is trusted only up to a megabyte in advance.
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    constexpr std::uint64_t kUpFront = 1 << 20;
    if (length) body_.reserve(static_cast<std::size_t>(std::min(*length, kUpFront)));
  }
  std::size_t on_body_impl(string_view part, error_code&) override {
    body_.append(part.data(), part.size());
    return part.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view part, error_code&) override {
    body_.append(part.data(), part.size());
    return part.size();
  }
  void on_finish_impl(error_code&) override {}

  unsigned status_ = 0;
  std::string body_;
  std::size_t trailer_size_ = 0;
};

// Whether `Stream` is read and written eagerly: a Unix socket in non-blocking mode, where
// whatever can be written or read at once is, and the exchange waits for the socket only when
// it has to. A call to a local daemon then makes hardly more system calls than a blocking
// client would. Any other stream goes through its own asynchronous operations.
template <class Stream>
inline constexpr bool kEager = std::is_same_v<Stream, asio::local::stream_protocol::socket>;

// The exchange over `stream`. Header fields go out in this order and in lower case, as the
// daemons expect them. Informational answers (1xx but 101) come before the real one and are
// skipped, a few of them. The reply may take `reply_limit` bytes on the wire, all told.
template <class Stream>
asio::awaitable<std::expected<HttpResponse, ExchangeFailure>> exchange(Stream& stream,
                                                                       const HttpRequest& request,
                                                                       std::uint64_t reply_limit) {
  const std::string head =
      "POST " + std::string(request.target) +
      " HTTP/1.1\r\ncontent-type: application/json\r\nhost: " + std::string(request.host) +
      "\r\ncontent-length: " + std::to_string(request.body.size()) + "\r\n\r\n";
  const std::array<asio::const_buffer, 2> whole{asio::buffer(head), asio::buffer(request.body)};
  boost::beast::buffers_suffix<std::array<asio::const_buffer, 2>> unsent(whole);
  error_code ec;
  while (asio::buffer_size(unsent) > 0) {
    std::size_t written = 0;
    if constexpr (kEager<Stream>) {
      written = stream.write_some(unsent, ec);
      if (ec == asio::error::would_block) {
        co_await stream.async_wait(Stream::wait_write,
                                   asio::redirect_error(asio::use_awaitable, ec));
      }
    } else {
      written =
          co_await stream.async_write_some(unsent, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) co_return std::unexpected(ExchangeFailure{Phase::request, ec});
    unsent.consume(written);
  }

  namespace http = boost::beast::http;
  boost::beast::flat_buffer buffer;
  std::optional<ResponseReader> reader(std::in_place);
  const auto failed = [&reader](error_code why, std::string refused = {}) {
    return std::unexpected(ExchangeFailure{reader->is_header_done() ? Phase::body : Phase::request,
                                           why, std::move(refused)});
  };
  const auto informational = [&reader] {
    return reader->status() / 100 == 1 && reader->status() != 101;
  };
  int skipped = 0;  // informational answers
  std::uint64_t received = 0;
  // The answer takes the daemon a moment: an eager exchange waits for it rather than try a
  // read that would fail.
  bool readable = !kEager<Stream>;
  for (;;) {
    // Parse what has come, as far as it goes.
    while (buffer.size() > 0) {
      const std::size_t used = reader->put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more) break;
      if (ec) co_return failed(ec);
      if (reader->is_done()) {
        if (received > reply_limit) break;
        if (!informational()) co_return HttpResponse{reader->status(), std::move(reader->body())};
        if (++skipped > kMostInformational) {
          co_return std::unexpected(
              ExchangeFailure{Phase::request,
                              {},
                              "more than " + std::to_string(kMostInformational) +
                                  " informational answers came before the reply"});
        }
        reader.emplace();
      } else if (used == 0) {
        break;
      }
    }
    // At most one byte more than the limit is ever read, so whether a reply fits does not
    // depend on how the daemon's writes arrive.
    if (received > reply_limit) {
      co_return failed({}, "the reply is larger than the limit of " + size_text(reply_limit));
    }
    // What is left waits for the rest of a head, a chunk's size line or the trailer.
    if (buffer.size() > kHeadLimit) co_return failed(http::error::header_limit);
    constexpr std::uint64_t kMostRead = std::uint64_t{64} * 1024;
    const std::uint64_t room = reply_limit - received;
    const std::uint64_t wanted = room < kMostRead ? room + 1 : kMostRead;
    const auto space =
        buffer.prepare(boost::beast::read_size(buffer, static_cast<std::size_t>(wanted)));
    std::size_t read = 0;
    if constexpr (kEager<Stream>) {
      if (!readable) {
        co_await stream.async_wait(Stream::wait_read,
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return failed(ec);
      }
      read = stream.read_some(space, ec);
      readable = ec != asio::error::would_block;
      if (!readable) continue;
    } else {
      read = co_await stream.async_read_some(space, asio::redirect_error(asio::use_awaitable, ec));
    }
    buffer.commit(read);
    received += read;
    if (ec == asio::error::eof) {
      // A response without a length ends where the stream does; any other is cut short.
      if (!reader->got_some()) co_return failed(http::error::end_of_stream);
      reader->put_eof(ec);
      if (ec) co_return failed(ec);
      if (informational()) co_return failed(http::error::end_of_stream);
      co_return HttpResponse{reader->status(), std::move(reader->body())};
    }
    if (ec) co_return failed(ec);
  }
}

}  // namespace kwel::openrpc::detail
