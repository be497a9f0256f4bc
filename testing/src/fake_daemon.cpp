/*
 * Plays a scripted JSON-RPC server over HTTP on a Unix socket, loopback TCP or TLS. Each factory
 * function opens an acceptor and passes it to start(), which runs one io_context on one thread.
 * There accept_loop() gives each connection a serve() coroutine that reads one request, gets a
 * Reply from answer(), has wire_bytes() turn it into bytes and closes. The test's thread and the
 * daemon's meet in Impl, where mutex guards the record, the scripts and the handler. After stop()
 * the record can still be read.
 */
#include "kwel/testing/fake_daemon.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace kwel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Tcp = asio::ip::tcp;
using Local = asio::local::stream_protocol;
using TlsStream = asio::ssl::stream<Tcp::socket>;

namespace {

// Parsing without exceptions turns a malformed body into a value that is not an object, so bad
// JSON, a non-object and a missing key all come back as null.
Json body_member(const std::string& body, const char* key) {
  Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it == doc.end() ? Json() : *it;
}

// The status matters only to the body, chunked and until_close kinds; wire_bytes() sends 200 for
// the other framed kinds.
Reply make_reply(Reply::Kind kind, std::string bytes, int status = 200) {
  Reply reply;
  reply.kind = kind;
  reply.bytes = std::move(bytes);
  reply.status = status;
  return reply;
}

// --- The bytes a reply puts on the wire ---------------------------------------------------

std::string head(int status, const std::string& framing) {
  // Only the phrase comes from Beast, so a code it does not know still goes out under its own
  // number.
  auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  // framing is either empty or whole header lines, each ended by CRLF. Connection: close is
  // announced because serve() reads a single request per connection.
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: application/json\r\n" + framing + "Connection: close\r\n\r\n";
}

std::string with_length(int status, const std::string& body) {
  return head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

// The size line is hexadecimal without a prefix: 26 bytes start with "1a". The data must not be
// empty, since a chunk of size 0 would end the body.
std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

// Two chunks where the body allows, so a client has to join them.
std::string chunks(std::string_view body) {
  std::string out;
  // Five bytes go out as chunks of 2 and 3. One byte gives half = 0, so the second chunk alone
  // carries it, and an empty body is just the terminator.
  std::size_t half = body.size() / 2;
  if (half > 0) out += chunk(body.substr(0, half));
  if (body.size() > half) out += chunk(body.substr(half));
  return out + "0\r\n\r\n";
}

// value is JSON text already and is spliced in unquoted. The id is dumped with the type the client
// gave it; a request without one is answered with null.
std::string envelope(const char* member, const std::string& value, const Json& id) {
  return std::string(R"({"jsonrpc":"2.0",")") + member + "\":" + value + ",\"id\":" + id.dump() +
         "}";
}

// Only result and error replies use the id; the other kinds send their bytes unwrapped. An empty
// string tells serve() to write nothing.
std::string wire_bytes(const Reply& reply, const Json& id) {
  using Kind = Reply::Kind;
  switch (reply.kind) {
    case Kind::result:
      return with_length(200, envelope("result", reply.bytes, id));
    case Kind::error:
      return with_length(200, envelope("error", reply.bytes, id));
    case Kind::body:
      return with_length(reply.status, reply.bytes);
    case Kind::chunked:
      return head(reply.status, "Transfer-Encoding: chunked\r\n") + chunks(reply.bytes);
    case Kind::until_close:
      // With neither a length nor chunks, the end of the connection is what marks the end of the
      // body.
      return head(reply.status, "") + reply.bytes;
    case Kind::raw:
      return reply.bytes;
    case Kind::close_mid_body:
      // The announced length is independent of the bytes sent: 100 announced with 10 bytes given
      // leaves the client 90 short when the connection closes.
      return head(200, "Content-Length: " + std::to_string(reply.announced_length) + "\r\n") +
             reply.bytes;
    case Kind::close_before_answer:
    case Kind::never_answer:
      break;
  }
  return {};
}

RecordedRequest record_of(const http::request<http::string_body>& message) {
  RecordedRequest request;
  // Taken once the whole message has been read, not when the client connected.
  request.received = std::chrono::steady_clock::now();
  // Beast packs the version into one number: 11 becomes "1.1".
  request.request_line =
      std::string(message.method_string()) + " " + std::string(message.target()) + " HTTP/" +
      std::to_string(message.version() / 10) + "." + std::to_string(message.version() % 10);
  // Names keep the spelling the client used, and a repeated field gives one entry per occurrence.
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = message.body();
  return request;
}

}  // namespace

// --- RecordedRequest, Reply -----------------------------------------------------------------

std::string RecordedRequest::method() const {
  // A missing or non-string method reads as "", which answer() looks up like any other name.
  Json method = body_member(body, "method");
  return method.is_string() ? method.get<std::string>() : std::string();
}

Json RecordedRequest::params() const {
  return body_member(body, "params");
}

Json RecordedRequest::id() const {
  return body_member(body, "id");
}

Reply Reply::result(Json result) {
  return make_reply(Kind::result, result.dump());
}

Reply Reply::error(std::int64_t code, std::string message, std::optional<Json> data) {
  // Going through Json quotes and escapes the message. Without data the member is left out, which
  // differs from passing a null, sent as "data":null.
  std::string object = "{\"code\":" + std::to_string(code) + ",\"message\":" + Json(message).dump();
  if (data) object += ",\"data\":" + data->dump();
  return make_reply(Kind::error, object + "}");
}

Reply Reply::body(std::string body, int status) {
  return make_reply(Kind::body, std::move(body), status);
}

Reply Reply::chunked(std::string body, int status) {
  return make_reply(Kind::chunked, std::move(body), status);
}

Reply Reply::until_close(std::string body, int status) {
  return make_reply(Kind::until_close, std::move(body), status);
}

Reply Reply::raw(std::string bytes) {
  return make_reply(Kind::raw, std::move(bytes));
}

// The request is still read and recorded before the connection closes without a byte.
Reply Reply::close_before_answer() {
  return make_reply(Kind::close_before_answer, "");
}

Reply Reply::close_mid_body(std::string partial, std::size_t announced_length) {
  Reply reply = make_reply(Kind::close_mid_body, std::move(partial));
  reply.announced_length = announced_length;
  return reply;
}

// The connection stays open and silent until the client hangs up or the daemon stops.
Reply Reply::never_answer() {
  return make_reply(Kind::never_answer, "");
}

// Callable on a temporary, as in Reply::body("x").delayed(wait); a named reply has to be moved
// first. The wait applies to every kind, those that send nothing included.
Reply Reply::delayed(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

// --- The daemon -------------------------------------------------------------------------------

struct FakeDaemon::Impl {
  // Script and record, shared between the test's thread and the daemon's.
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RecordedRequest> record;
  // next is the index of the reply to give. It stops at replies.size(), after which the last reply
  // repeats.
  struct Script {
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  std::map<std::string, Script> scripts;
  // Empty means that the scripts answer everything; a nullopt from it leaves that one request to
  // them.
  std::function<std::optional<Reply>(const RecordedRequest&)> handler;
  std::mutex handler_mutex;  // the handler sees one request at a time

  std::string socket_path;
  std::optional<struct stat> socket_file;  // the file this daemon made, to remove only that
  // Filled in for TCP and TLS only.
  std::string url;
  std::optional<asio::ssl::context> tls;  // outlives io, whose connections use it
  // Destroying the runtime destroys every connection it still serves, which closes them.
  std::optional<asio::io_context> io{std::in_place, 1};
  std::thread thread;

  ~Impl() { stop(); }

  // Records the request, then picks its reply: the handler's, else the script's.
  Reply answer(const RecordedRequest& request) {
    // The handler is copied under the lock and called after its release, so it may itself call
    // requests() or reply() without a deadlock.
    decltype(handler) ask;
    {
      std::lock_guard lock(mutex);
      record.push_back(request);
      ask = handler;
    }
    // Waiters wake before the reply is chosen, so a test can see a request that has not been
    // answered yet.
    arrived.notify_all();
    if (ask) {
      std::lock_guard lock(handler_mutex);
      if (auto reply = ask(request)) return std::move(*reply);
    }
    std::lock_guard lock(mutex);
    auto it = scripts.find(request.method());
    if (it == scripts.end()) return Reply::error(-32601, "Method not found");
    Script& script = it->second;
    // With two replies the calls get index 0, 1, 1 and so on, while next goes 0, 1, 2 and stays
    // there. The subtraction relies on reply_sequence() refusing an empty list.
    Reply reply = script.replies[std::min(script.next, script.replies.size() - 1)];
    if (script.next < script.replies.size()) ++script.next;
    return reply;
  }

  template <class Acceptor>
  void start(Acceptor acceptor);

  // Must run on a thread other than the daemon's, which it joins. The order counts: run() has to
  // return and the thread end before io is reset, since that destroys suspended coroutines and
  // their sockets. A second call finds io empty and does nothing.
  void stop() {
    if (!io) return;
    io->stop();
    if (thread.joinable()) thread.join();
    io.reset();
    // Another daemon may have put its own socket at the same path since; comparing inode and
    // device leaves that one in place.
    struct stat now;
    if (socket_file && ::lstat(socket_path.c_str(), &now) == 0 &&
        now.st_ino == socket_file->st_ino && now.st_dev == socket_file->st_dev)
      ::unlink(socket_path.c_str());
  }
};

namespace {

using Impl = FakeDaemon::Impl;

template <class Stream>
asio::awaitable<void> close_connection(std::shared_ptr<Stream> stream) {
  // Errors are dropped because the connection ends here whatever they say.
  error_code ignored;
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    // close_notify ends a close-delimited body cleanly; a client that never answers it
    // must not keep the connection open for long.
    asio::steady_timer guard(stream->get_executor(), std::chrono::seconds(2));
    // When the coroutine finishes first, destroying the timer cancels this wait with an error, and
    // nothing is closed. On a real expiry the close makes the pending shutdown return. The
    // captured pointer keeps the stream alive for the handler.
    guard.async_wait([stream](error_code ec) {
      error_code unused;
      if (!ec) stream->lowest_layer().close(unused);
    });
    co_await stream->async_shutdown(asio::redirect_error(asio::use_awaitable, ignored));
    stream->lowest_layer().close(ignored);
  } else {
    stream->shutdown(asio::socket_base::shutdown_send, ignored);
    stream->close(ignored);
  }
}

// Returns when the client closes its side (or the daemon stops).
template <class Stream>
asio::awaitable<void> wait_for_hang_up(std::shared_ptr<Stream> stream) {
  std::array<char, 512> sink;
  error_code ec;
  // What arrives is thrown away; end of stream counts as an error and ends the loop.
  while (!ec)
    co_await stream->async_read_some(asio::buffer(sink),
                                     asio::redirect_error(asio::use_awaitable, ec));
}

// The raw daemon pointer stays valid because Impl::stop() destroys these coroutines while Impl
// still exists. The stream is shared with the timer handler in close_connection().
template <class Stream>
asio::awaitable<void> serve(Impl* daemon, std::shared_ptr<Stream> stream) {
  try {
    if constexpr (std::is_same_v<Stream, TlsStream>)
      co_await stream->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // Raised well above Beast's defaults, to 1 MiB of headers and 4 GiB of body, so that large
    // requests are recorded rather than rejected.
    parser.header_limit(1u << 20);
    parser.body_limit(std::uint64_t{1} << 32);
    co_await http::async_read(*stream, buffer, parser, asio::use_awaitable);
    const RecordedRequest request = record_of(parser.get());
    // This runs on the daemon's one thread: a handler that blocks holds up every other connection,
    // whereas the delay below suspends this one alone.
    const Reply reply = daemon->answer(request);
    if (reply.delay.count() > 0) {
      asio::steady_timer timer(stream->get_executor(), reply.delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (reply.kind == Reply::Kind::never_answer) {
      co_await wait_for_hang_up(stream);
    } else {
      const std::string bytes = wire_bytes(reply, request.id());
      // Empty for close_before_answer, which goes straight to the close.
      if (!bytes.empty())
        co_await asio::async_write(*stream, asio::buffer(bytes), asio::use_awaitable);
    }
    co_await close_connection(stream);
  } catch (const std::exception&) {
    // A client that goes away or speaks no HTTP ends its own connection, nothing more.
  }
}

// Connections are spawned detached, so the loop accepts the next one while earlier ones are being
// served. It has no exit of its own and ends when the io_context is destroyed.
template <class Acceptor>
asio::awaitable<void> accept_loop(Impl* daemon, Acceptor acceptor) {
  for (;;) {
    error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Out of descriptors, for instance: let connections finish, then accept again.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (daemon->tls) {
      // A TlsStream is built from a TCP socket only; the check keeps this branch out of the Unix
      // socket instantiation, which would not compile with it.
      if constexpr (std::is_same_v<decltype(socket), Tcp::socket>)
        asio::co_spawn(acceptor.get_executor(),
                       serve(daemon, std::make_shared<TlsStream>(std::move(socket), *daemon->tls)),
                       asio::detached);
    } else {
      using Socket = decltype(socket);
      asio::co_spawn(acceptor.get_executor(),
                     serve(daemon, std::make_shared<Socket>(std::move(socket))), asio::detached);
    }
  }
}

}  // namespace

template <class Acceptor>
void FakeDaemon::Impl::start(Acceptor acceptor) {
  acceptor.listen(asio::socket_base::max_listen_connections);
  // Spawned before the thread starts, because run() returns at once when it has no work. The
  // socket already listens, so a client may connect as soon as the factory returns.
  asio::co_spawn(*io, accept_loop(this, std::move(acceptor)), asio::detached);
  thread = std::thread([this] { io->run(); });
}

FakeDaemon::FakeDaemon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, as the unique_ptr needs.
FakeDaemon::~FakeDaemon() = default;

std::unique_ptr<FakeDaemon> FakeDaemon::on_unix(std::string socket_path) {
  auto impl = std::make_unique<Impl>();
  std::error_code ignored;
  // A file left at the path would make the bind fail. That there is none is fine, hence the
  // ignored error.
  std::filesystem::remove(socket_path, ignored);
  Local::acceptor acceptor(*impl->io, Local::endpoint(socket_path));
  // The acceptor's constructor has created the file by now. If it cannot be looked at, socket_file
  // stays empty and stop() removes nothing.
  struct stat made;
  if (::lstat(socket_path.c_str(), &made) == 0) impl->socket_file = made;
  impl->socket_path = std::move(socket_path);
  impl->start(std::move(acceptor));
  return std::unique_ptr<FakeDaemon>(new FakeDaemon(std::move(impl)));
}

namespace {

// Port 0 lets the kernel pick a free port, so daemons running side by side do not collide; the
// callers read the number back for the URL.
Tcp::acceptor loopback_acceptor(asio::io_context& io) {
  return Tcp::acceptor(io, Tcp::endpoint(asio::ip::address_v4::loopback(), 0));
}

}  // namespace

std::unique_ptr<FakeDaemon> FakeDaemon::on_tcp() {
  auto impl = std::make_unique<Impl>();
  auto acceptor = loopback_acceptor(*impl->io);
  impl->url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/rpc";
  impl->start(std::move(acceptor));
  return std::unique_ptr<FakeDaemon>(new FakeDaemon(std::move(impl)));
}

std::unique_ptr<FakeDaemon> FakeDaemon::on_tls(std::string cert_pem_file,
                                               std::string key_pem_file) {
  auto impl = std::make_unique<Impl>();
  impl->tls.emplace(asio::ssl::context::tls_server);
  // A certificate or key that cannot be loaded throws here, before any thread exists.
  impl->tls->use_certificate_chain_file(cert_pem_file);
  impl->tls->use_private_key_file(key_pem_file, asio::ssl::context::pem);
  auto acceptor = loopback_acceptor(*impl->io);
  // The host is one of the names make_test_cert() puts into its certificate.
  impl->url = "https://localhost:" + std::to_string(acceptor.local_endpoint().port()) + "/rpc";
  impl->start(std::move(acceptor));
  return std::unique_ptr<FakeDaemon>(new FakeDaemon(std::move(impl)));
}

void FakeDaemon::reply(std::string method, Reply reply) {
  // A sequence of one, so this reply is given to every call of the method until it is replaced.
  reply_sequence(std::move(method), {std::move(reply)});
}

// Replaces the method's whole script and starts again at its first reply, even halfway through the
// old one.
void FakeDaemon::reply_sequence(std::string method, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("reply_sequence needs at least one reply");
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[std::move(method)] = Impl::Script{std::move(replies), 0};
}

// Counts from the next request on; one being answered keeps the handler it copied. An empty
// function hands everything back to the scripts.
void FakeDaemon::handler(std::function<std::optional<Reply>(const RecordedRequest&)> h) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(h);
}

std::vector<RecordedRequest> FakeDaemon::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->record;
}

// Works on the copy from requests(), so the bodies are parsed without holding the lock.
std::vector<std::string> FakeDaemon::methods() const {
  std::vector<std::string> out;
  for (const auto& request : requests()) out.push_back(request.method());
  return out;
}

// count is the total since the daemon was made, not since this call, so it returns at once when
// that many have already arrived.
bool FakeDaemon::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->record.size() >= count; });
}

const std::string& FakeDaemon::socket_path() const {
  return impl_->socket_path;
}

std::string FakeDaemon::url() const {
  return impl_->url;
}

void FakeDaemon::stop() {
  impl_->stop();
}

}  // namespace kwel::testing
