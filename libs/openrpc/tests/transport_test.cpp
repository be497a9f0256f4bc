/*
 * Tests the JSON-RPC transport end to end over its two kinds, a Unix socket and an HTTP or HTTPS
 * URL, against daemons that run inside the test process. A test usually scripts a daemon's reply,
 * opens a transport, runs a call to completion, and then compares one display string and the
 * requests the daemon recorded. The coroutine helpers turn success and failure alike into that
 * string, so the exact error wording is part of what is fixed here. Daemon and client share one
 * process, so descriptor counts, process ids and forked children cover both ends of a connection.
 */
#include "kwel/openrpc/transport.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "kwel/testing/certs.hpp"
#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/raw_daemon.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::openrpc {
namespace {

using testing::FakeDaemon;
using testing::Reply;
using testing::run_sync;
using Json = nlohmann::json;

// The member is optional so that a result of {} still decodes; health_outcome then shows
// "ok:<absent>", which several tests rely on.
struct Status {
  std::optional<std::string> status;
};
// Boost.Describe lets generic code find the members by name. A member added to the struct but not
// to this list stays invisible to such code.
BOOST_DESCRIBE_STRUCT(Status, (), (status))

// The fake daemon runs in this process and closes its side of each connection on its own
// thread, so the count is read once it has stopped moving.
std::size_t settled_descriptors() {
  std::size_t last = testing::open_descriptor_count();
  // Five equal readings in a row, 20 ms apart, count as settled, so the shortest run is about 100
  // ms. A change starts the count again: readings of 12, 12, 11 take same to 1 and back to 0, and
  // five more readings of 11 are needed.
  for (int same = 0; same < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t now = testing::open_descriptor_count();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// The path is taken by value, so the coroutine frame owns it while the connection is awaited and a
// caller may pass a temporary.
asio::awaitable<std::expected<OpenRpcTransport, OpenRpcError>> open(std::string path) {
  co_return co_await OpenRpcTransport::unix_socket(std::move(path));
}

// The outcome of one "health" call as the user would see it.
asio::awaitable<std::string> health_outcome(const OpenRpcTransport* transport) {
  // The transport comes in as a pointer and is used across a suspension, so the caller must keep
  // it alive until this coroutine has finished.
  auto r = co_await transport->call<Status>("health");
  if (!r) co_return r.error().display();
  co_return "ok:" + r->status.value_or("<absent>");
}

// GoogleTest builds a new fixture for each test, so no replies or recorded requests carry over.
// The member order matters: path is made from dir and daemon from path, and destruction in reverse
// takes the daemon down before the directory it has its socket in.
class SocketTransport : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir.file("rpc.sock");
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::on_unix(path);

  OpenRpcTransport connect() {
    auto t = run_sync(open(path));
    // The streamed part is evaluated only when the expectation fails, so error() is not read on a
    // transport that opened.
    EXPECT_TRUE(t.has_value()) << t.error().display();
    return std::move(*t);
  }
  std::string health(const OpenRpcTransport& t) { return run_sync(health_outcome(&t)); }
};

TEST_F(SocketTransport, FirstCallPutsExactlyThisOnTheWire) {
  daemon->reply("health", Reply::result({{"status", "ok"}}));
  auto transport = connect();
  EXPECT_EQ(health(transport), "ok:ok");
  auto requests = daemon->requests();
  // One request after connect() and one call shows that opening the transport puts no request of
  // its own on record.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "POST /rpc HTTP/1.1");
  // Vectors of pairs compare in order, so a header that is added, dropped or moved fails the test.
  // The content length 54 is the byte count of the body expected below; changing either means
  // changing the other.
  const std::vector<std::pair<std::string, std::string>> headers{
      {"content-type", "application/json"}, {"host", "localhost"}, {"content-length", "54"}};
  EXPECT_EQ(requests[0].headers, headers);
  EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})");
}

// Each transport counts from 1 by itself: the two calls on the first carry 1 and 2, and the one on
// the second carries 1 again. The calls run one after another, so the recorded order is the call
// order.
TEST_F(SocketTransport, IdsCountPerTransport) {
  daemon->reply("health", Reply::result(Json::object()));
  auto first = connect();
  auto second = connect();
  health(first);
  health(first);
  health(second);
  std::vector<Json> ids;
  for (const auto& r : daemon->requests()) ids.push_back(r.id());
  EXPECT_EQ(ids, (std::vector<Json>{1, 2, 1}));
}

TEST_F(SocketTransport, ReplyFramingsAndFailures) {
  const std::string ok = R"({"jsonrpc":"2.0","result":{"status":"up"},"id":1})";
  // Pairs a scripted reply with the text the user would see. The offset 37 in the UTF-8 case
  // counts from zero: the text up to and including the opening quote of the status value takes 37
  // bytes, so the bad byte sits at index 37.
  const std::pair<Reply, std::string> cases[] = {
      {Reply::body(ok), "ok:up"},
      {Reply::chunked(ok), "ok:up"},
      {Reply::until_close(ok), "ok:up"},
      {Reply::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: " +
                  std::to_string(ok.size()) + "\r\n\r\n" + ok),
       "ok:up"},
      {Reply::body(ok, 201), "ok:up"},
      {Reply::body("oops", 500), "Transport error: HTTP 500 Internal Server Error from /rpc: oops"},
      {Reply::body("gone", 404), "Transport error: HTTP 404 Not Found from /rpc: gone"},
      {Reply::body("\xff!", 599),
       "Transport error: HTTP 599 <unknown status code> from /rpc: \xEF\xBF\xBD!"},
      {Reply::body(""),
       "Deserialization error: Failed to parse response: unexpected end of input at line 1 column "
       "0"},
      {Reply::body("{\"jsonrpc\":\"2.0\",\"result\":{\"status\":\"\xff\"},\"id\":1}"),
       "Deserialization error: Response is not valid UTF-8: invalid byte at offset 37"},
      {Reply::close_before_answer(), "Transport error: Request failed: end of stream"},
      {Reply::close_mid_body("{\"jsonrpc\"", 100),
       "Transport error: Failed to read response body: partial message"},
      {Reply::raw("SSH-2.0-OpenSSH\r\n"), "Transport error: Request failed: bad version"},
      {Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
       "Transport error: Failed to read response body: bad chunk"},
  };
  // One transport serves the whole table, so a broken exchange, such as a body cut short or a bad
  // version, must also leave it usable for the next case.
  auto transport = connect();
  for (const auto& [reply, shown] : cases) {
    daemon->reply("health", reply);
    EXPECT_EQ(health(transport), shown);
  }
}

TEST_F(SocketTransport, SocketThatIsMissingOrGone) {
  auto missing = run_sync(open(dir.file("none.sock")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Connection error: Failed to connect to " +
                                           dir.file("none.sock") +
                                           ": No such file or directory (errno 2)");

  auto transport = connect();
  // The transport was opened while the daemon lived, yet the next call reports a failed connect:
  // an open transport makes a new connection for a call. The expected "No such file" also needs
  // the socket's path to be gone along with the daemon.
  daemon.reset();
  EXPECT_EQ(health(transport), "Connection error: Failed to connect to " + path +
                                   ": No such file or directory (errno 2)");

  // Something that is not a listening socket.
  auto not_socket = run_sync(open("/dev/null"));
  ASSERT_FALSE(not_socket.has_value());
  EXPECT_EQ(not_socket.error().display(),
            "Connection error: Failed to connect to /dev/null: Connection refused (errno 111)");
  // This path is 201 characters long, more than a Unix socket address can hold on Linux (108
  // bytes). Only the error's kind is checked, not its wording.
  auto too_long = run_sync(open("/" + std::string(200, 'x')));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_TRUE(too_long.error().is<OpenRpcError::Connection>());
}

TEST_F(SocketTransport, ConcurrentCallsOnOneTransportGetDistinctIds) {
  daemon->reply("health", Reply::result(Json::object()));
  auto transport = connect();
  constexpr int kThreads = 8, kCalls = 500;
  std::vector<std::jthread> threads;
  // The worker threads share this counter, hence the atomic. They compare strings themselves and
  // leave the expectation to the main thread.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        if (health(transport) != "ok:<absent>") ++failures;
      }
    });
  }
  // Destroying a jthread joins it, so this line waits for the workers. Without it the counter and
  // the recorded requests would be read while calls are still running.
  threads.clear();
  EXPECT_EQ(failures, 0);
  std::set<std::uint64_t> ids;
  for (const auto& r : daemon->requests()) ids.insert(r.id().get<std::uint64_t>());
  // The three checks together prove the ids are exactly 1 to 4000 (8 threads times 500 calls). The
  // set drops duplicates, so a repeated id lowers the size, and a skipped one pushes the largest
  // past 4000.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kCalls));
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), static_cast<std::uint64_t>(kThreads * kCalls));
}

TEST_F(SocketTransport, LargeResultIsReadWhole) {
  const std::string big(48 * 1024 * 1024, 'a');  // within the default limit
  daemon->reply("big", Reply::result(big));
  auto transport = connect();
  // The lambda captures nothing and takes the transport as a parameter, because parameters are
  // kept in the coroutine frame while captures live in the closure object, which a coroutine can
  // outlive.
  auto r = run_sync(
      [](const OpenRpcTransport* t) -> asio::awaitable<std::expected<std::string, OpenRpcError>> {
        co_return co_await t->call<std::string>("big");
      }(&transport));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->size(), big.size());
  // Compared inside EXPECT_TRUE, so a mismatch is reported as a false condition without printing
  // two strings of 48 MiB each.
  EXPECT_TRUE(*r == big);
}

TEST_F(SocketTransport, SequentialCallsLeaveNoDescriptorBehind) {
  daemon->reply("health", Reply::result(Json::object()));
  auto transport = connect();
  health(transport);  // let lazily opened descriptors settle
  const auto before = settled_descriptors();
  int failures = 0;
  for (int i = 0; i < 10000; ++i) {
    if (health(transport) != "ok:<absent>") ++failures;
  }
  EXPECT_EQ(failures, 0);
  // The check is for equality, so a single descriptor left over from the 10000 calls fails it.
  EXPECT_EQ(settled_descriptors(), before);
}

// Serves one connection at a time, like a small blocking daemon: reads the request, calls
// before_answer, answers, and reads on until the client ends the connection before it accepts
// the next one. A connection whose client does not end it is given up after two seconds and
// counted.
testing::RawDaemon::Script one_at_a_time(std::function<void()> before_answer, int* abandoned) {
  return [before_answer = std::move(before_answer), abandoned](testing::RawConnection& client,
                                                               std::size_t) {
    // The id is kept as JSON text and pasted back into the answer, so the second call gets its own
    // id and not a fixed one.
    const auto id = Json::parse(client.read_request()).at("id").dump();
    // This runs after the request was read and before the answer is sent, when the client's
    // connection is certainly open. A child forked here therefore inherits the client's socket.
    before_answer();
    client.send(
        testing::ok_response(R"({"jsonrpc":"2.0","result":{"status":"ok"},"id":)" + id + "}"));
    // The pointer is written from the daemon's side, so the counter it points to must outlive the
    // daemon.
    if (!client.drain(std::chrono::seconds(2))) ++*abandoned;
  };
}

// A socket can outlive its descriptor: a process forked meanwhile holds it, and so, for a
// moment, does a runtime thread in an epoll wait. Closing the descriptor then does not end
// the connection, and a daemon that serves one connection at a time never gets to the next
// call. The connection must be over for the daemon as soon as the transport is done with it.
TEST(OneConnectionAtATime, TheConnectionEndsForTheDaemonEvenWhileAChildHoldsIt) {
  testing::TempDir dir;
  const std::string path = dir.file("serial.sock");
  std::vector<pid_t> children;  // written by the daemon's thread, read once that has ended
  const auto fork_a_child = [&children] {
    // The child inherits every descriptor of this process, the client's socket with them.
    const pid_t child = ::fork();
    // The child only sleeps and leaves through _exit, which skips the exit handlers and static
    // destructors it copied from the parent. Its 30 seconds far exceed the daemon's two-second
    // patience, so it holds the socket for the whole exchange.
    if (child == 0) {
      ::sleep(30);
      ::_exit(0);
    }
    children.push_back(child);
  };
  int abandoned = 0;
  std::vector<std::string> outcomes;
  {
    // The inner scope ends the daemon before children and abandoned are read below, so its thread
    // can no longer write to them.
    testing::RawDaemon daemon(path, one_at_a_time(fork_a_child, &abandoned));
    outcomes = run_sync([](std::string socket) -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> seen;
      auto transport = co_await OpenRpcTransport::unix_socket(socket);
      if (!transport) co_return std::vector{transport.error().display()};
      // The second call is the telling one: this daemon turns to it only after the first
      // connection has ended or been given up.
      for (int i = 0; i < 2; ++i) seen.push_back(co_await health_outcome(&*transport));
      co_return seen;
    }(path));
  }
  // Without the kill the children would sleep on after the test, and without waitpid they would
  // stay behind as zombies.
  for (const pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok:ok", "ok:ok"}));
  // The outcomes alone don't settle it, because the daemon gives up a lingering connection after
  // two seconds and then still serves the next call. Zero abandoned connections shows that the
  // client ended them.
  EXPECT_EQ(abandoned, 0);
}

// A listener that never accepts, its queue already full: a connect is turned away at once.
class FullQueue {
 public:
  // Connects sockets to the listener until one is turned away, so the number that fits need not be
  // known. Those that got in are kept in waiting_ until the destructor closes them.
  explicit FullQueue(const std::string& path) : listener_(testing::listen_unix(path, 1)) {
    const sockaddr_un address = testing::unix_address(path);
    for (;;) {
      const int waiting = stream_socket();
      // On a full queue a blocking connect would wait for an accept that never comes. In
      // non-blocking mode it fails at once, and that failure ends the loop.
      fcntl(waiting, F_SETFL, O_NONBLOCK);
      if (connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(waiting);
        break;
      }
      waiting_.push_back(waiting);
    }
  }
  ~FullQueue() {
    for (const int fd : waiting_) close(fd);
    close(listener_);
  }

 private:
  static int stream_socket() { return socket(AF_UNIX, SOCK_STREAM, 0); }
  int listener_;
  std::vector<int> waiting_;
};

// Opens a transport and makes one call within a single coroutine, whose frame keeps the transport
// alive during the call. A failed opening and a failed call come back in the same form, so a test
// need not care which step failed.
asio::awaitable<std::string> outcome_with(std::string path, TransportOptions options) {
  auto transport = co_await OpenRpcTransport::unix_socket(path, std::move(options));
  if (!transport) co_return transport.error().display();
  co_return co_await health_outcome(&*transport);
}

TEST(SocketLimits, TimeLimitAndFullQueue) {
  testing::TempDir dir;
  const std::string silent = dir.file("silent.sock");
  const std::string full = dir.file("full.sock");
  auto daemon = FakeDaemon::on_unix(silent);
  daemon->reply("health", Reply::never_answer());
  FullQueue queue(full);
  // With 300 ms the limit runs out well before the two seconds a full queue is given, so the same
  // socket yields a timeout here and a connection error under default options. That last case
  // makes the test take about two seconds.
  const TransportOptions limited{.time_limit = std::chrono::milliseconds(300)};
  EXPECT_EQ(run_sync(outcome_with(silent, limited)),
            "Timeout: Request failed: timed out after 0.3s");
  EXPECT_EQ(run_sync(outcome_with(full, limited)),
            "Timeout: Failed to connect to " + full + ": timed out after 0.3s");
  EXPECT_EQ(run_sync(outcome_with(full, {})),
            "Connection error: Failed to connect to " + full +
                ": its queue of waiting connections stayed full for 2s");
}

TEST(SocketLimits, ThePeerCheckSeesTheListenerAndMayRefuseIt) {
  testing::TempDir dir;
  const std::string path = dir.file("peer.sock");
  auto daemon = FakeDaemon::on_unix(path);
  daemon->reply("health", Reply::result({{"status", "ok"}}));
  std::vector<PeerCredentials> seen;
  // An empty optional accepts the peer, and a string refuses it and becomes the reason shown. The
  // lambda holds seen by reference, so seen has to outlive the options and their copies.
  TransportOptions options{.check_peer = [&seen](const PeerCredentials& peer) {
    seen.push_back(peer);
    return std::optional<std::string>();
  }};
  EXPECT_EQ(run_sync(outcome_with(path, options)), "ok:ok");
  ASSERT_EQ(seen.size(), 2u);  // the probe and the call
  EXPECT_EQ(seen[0].uid, getuid());
  EXPECT_EQ(seen[0].pid, getpid());  // the fake daemon listens in this process

  options.check_peer = [](const PeerCredentials&) {
    return std::optional<std::string>("served by a stranger");
  };
  EXPECT_EQ(run_sync(outcome_with(path, options)),
            "Connection error: Failed to connect to " + path + ": served by a stranger");
  // The count is still 1 from the accepted run: the refused peer was never sent a request.
  EXPECT_EQ(daemon->requests().size(), 1u);
}

// ---- what a reply may cost ------------------------------------------------------------------

// A reply is counted whole as it comes, head and chunk framing included, on both kinds; the
// first byte past the limit ends the call.
TEST(ReplyLimit, EndsTheCallOnBothKinds) {
  const std::string ok = R"({"jsonrpc":"2.0","result":{"status":"up"},"id":1})";
  // Trailing spaces keep the text valid JSON, so nothing but the limit can make it fail. The plain
  // reply has 49 bytes of body and the padded one 2049, on either side of the limit of 1000.
  const std::string padded =
      R"({"jsonrpc":"2.0","result":{"status":"up"},"id":1})" + std::string(2000, ' ');
  const TransportOptions limited{.reply_limit = 1000};
  testing::TempDir dir;
  const std::string path = dir.file("limit.sock");
  auto socket_daemon = FakeDaemon::on_unix(path);
  auto url_daemon = FakeDaemon::on_tcp();
  auto url_transport = OpenRpcTransport::http(url_daemon->url(), limited);
  ASSERT_TRUE(url_transport.has_value());

  const std::string over = "the reply is larger than the limit of 1000 bytes";
  const std::pair<Reply, std::string> cases[] = {
      {Reply::body(ok), "ok:up"},         {Reply::chunked(ok), "ok:up"},
      {Reply::body(padded), over},        {Reply::chunked(padded), over},
      {Reply::until_close(padded), over},
  };
  for (const auto& [reply, outcome] : cases) {
    socket_daemon->reply("health", reply);
    url_daemon->reply("health", reply);
    // The table holds the bare limit message, and each kind puts its own words before it. This
    // flag tells whether the outcome is compared as it stands or with that prefix.
    const bool fits = outcome.starts_with("ok:");
    // The socket transport is opened anew for each case while the URL transport is reused, so the
    // latter must also recover after a reply that went over the limit.
    EXPECT_EQ(run_sync(outcome_with(path, limited)),
              fits ? outcome : "Transport error: Failed to read response body: " + outcome);
    EXPECT_EQ(run_sync(health_outcome(&*url_transport)),
              fits ? outcome
                   : "Transport error: cannot read the response body from " + url_daemon->url() +
                         ": " + outcome);
  }
}

// A daemon's words in an error are cut to a few KiB, on a character boundary, with a note of
// how much was left out.
TEST(ErrorExcerpt, CutsWhatTheDaemonSaid) {
  testing::TempDir dir;
  const std::string path = dir.file("words.sock");
  auto daemon = FakeDaemon::on_unix(path);
  daemon->reply("health", Reply::body(std::string(5000, 'e'), 500));
  // The body has 5000 bytes and 4096 are kept, which leaves the 904 named in the note.
  EXPECT_EQ(run_sync(outcome_with(path, {})),
            "Transport error: HTTP 500 Internal Server Error from /rpc: " + std::string(4096, 'e') +
                "... (904 more bytes left out)");

  // "é" is two bytes: the one that would be split is left out whole.
  const std::string message = std::string(4095, 'm') + "\xC3\xA9" + "tail";
  const OpenRpcError rpc =
      OpenRpcError::RpcError{1, message, json::RawValue{'"' + std::string(9000, 'd') + '"'}};
  // The message has 4095 + 2 + 4 = 4101 bytes. A cut at 4096 would split the two-byte character,
  // so 4095 are kept and 6 left out. The data is cut separately: with its quotes it has 9002
  // bytes, of which the opening quote and 4095 letters are kept, leaving 4906.
  EXPECT_EQ(rpc.display(), "RPC error 1: " + std::string(4095, 'm') +
                               "... (6 more bytes left out) (data: \"" + std::string(4095, 'd') +
                               "... (4906 more bytes left out))");
  // Text below the cut is shown whole and without a note.
  const OpenRpcError short_one = OpenRpcError::RpcError{2, "no", json::RawValue{R"("x")"}};
  EXPECT_EQ(short_one.display(), R"(RPC error 2: no (data: "x"))");
}

// ---- the URL kind --------------------------------------------------------------------------

std::string url_health(const OpenRpcTransport& t) {
  return run_sync(health_outcome(&t));
}

TEST(UrlTransport, PlainHttp) {
  auto daemon = FakeDaemon::on_tcp();
  auto transport = OpenRpcTransport::http(daemon->url());
  ASSERT_TRUE(transport.has_value());
  daemon->reply("health", Reply::result({{"status", "ok"}}));
  EXPECT_EQ(url_health(*transport), "ok:ok");
  EXPECT_EQ(daemon->requests().at(0).body,
            R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})");

  daemon->reply("health", Reply::body("oops", 500));
  // The URL kind reports only the status here; the body "oops", which the socket kind would quote,
  // does not appear.
  EXPECT_EQ(url_health(*transport), "Transport error: HTTP error: 500 Internal Server Error");
  // Informational answers are skipped, as on a socket.
  const std::string ok = R"({"jsonrpc":"2.0","result":{"status":"up"},"id":3})";
  daemon->reply("health", Reply::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                     "Content-Length: " +
                                     std::to_string(ok.size()) + "\r\n\r\n" + ok));
  EXPECT_EQ(url_health(*transport), "ok:up");
  // Bytes that are not UTF-8 are replaced, not refused, on this kind.
  daemon->reply("health",
                Reply::body("{\"jsonrpc\":\"2.0\",\"result\":{\"status\":\"\xff\"},\"id\":3}"));
  EXPECT_EQ(url_health(*transport), "ok:\xEF\xBF\xBD");
}

TEST(UrlTransport, RefusedConnectionAndStall) {
  std::string refused_url;
  {
    // The daemon lives just long enough to supply a URL with a real port. Once the scope ends
    // nothing listens there, so a connection is refused.
    auto gone = FakeDaemon::on_tcp();
    refused_url = gone->url();
  }
  auto refused = OpenRpcTransport::http(refused_url);
  // Making a URL transport contacts nobody, unlike opening a socket one, so a dead address shows
  // up only at the first call. The unparsable URL below behaves the same way.
  ASSERT_TRUE(refused.has_value());
  const std::string shown = url_health(*refused);
  EXPECT_EQ(shown, "Connection error: cannot connect to " + refused_url +
                       ": Connection refused (errno 111)");
  // A password in the URL never reaches an error text.
  std::string with_password = refused_url;
  // The offset of 2 steps past the slashes, so the user and password land directly before the
  // host. The expected text is built the same way with the password masked.
  with_password.insert(with_password.find("//") + 2, "ann:s3cret@");
  auto secret = OpenRpcTransport::http(with_password);
  ASSERT_TRUE(secret.has_value());
  std::string masked = refused_url;
  masked.insert(masked.find("//") + 2, "ann:***@");
  EXPECT_EQ(url_health(*secret),
            "Connection error: cannot connect to " + masked + ": Connection refused (errno 111)");
  auto unparsable = OpenRpcTransport::http("http://ann:s3cret@[zz/rpc");
  ASSERT_TRUE(unparsable.has_value());
  EXPECT_EQ(url_health(*unparsable),
            "Transport error: invalid URL http://ann:***@[zz/rpc: invalid");

  auto daemon = FakeDaemon::on_tcp();
  daemon->reply("health", Reply::never_answer());
  auto stalling =
      OpenRpcTransport::http(daemon->url(), {.time_limit = std::chrono::milliseconds(300)});
  ASSERT_TRUE(stalling.has_value());
  EXPECT_EQ(url_health(*stalling),
            "Timeout: request to " + daemon->url() + " failed: timed out after 0.3s");
}

TEST(UrlTransport, HttpsTrustsOnlyWhatItShould) {
  testing::TempDir dir;
  const auto cert = testing::make_test_cert(dir.path());
  auto daemon = FakeDaemon::on_tls(cert.cert_file, cert.key_file);
  daemon->reply("health", Reply::result({{"status", "secure"}}));

  // The test certificate is passed as an extra root, which is what lets this handshake succeed;
  // the next transport leaves it out and must fail.
  auto trusting = OpenRpcTransport::http(daemon->url(), {.extra_ca_file = cert.cert_file});
  ASSERT_TRUE(trusting.has_value());
  EXPECT_EQ(url_health(*trusting), "ok:secure");

  auto system_only = OpenRpcTransport::http(daemon->url());
  ASSERT_TRUE(system_only.has_value());
  const std::string shown = url_health(*system_only);
  EXPECT_TRUE(shown.starts_with("Connection error: ")) << shown;
  EXPECT_EQ(daemon->requests().size(), 1u);  // the untrusted exchange never sent a request

  // The certificate names localhost, not another host at the same address.
  std::string other = daemon->url();
  // The 9 is the length of "localhost". The certificate is still a trusted root here, so the
  // changed host name is what the check turns on, and the test asks only that the call does not
  // succeed.
  other.replace(other.find("localhost"), 9, "127.0.0.2");
  auto wrong_name = OpenRpcTransport::http(other, {.extra_ca_file = cert.cert_file});
  ASSERT_TRUE(wrong_name.has_value());
  EXPECT_FALSE(url_health(*wrong_name).starts_with("ok:"));

  auto bad_roots =
      OpenRpcTransport::http(daemon->url(), {.extra_ca_file = dir.file("missing.pem")});
  // The root file is read when the transport is made, so a missing one fails here and not at the
  // first call, as a bad URL does.
  ASSERT_FALSE(bad_roots.has_value());
  EXPECT_TRUE(bad_roots.error().is<OpenRpcError::Connection>());
}

}  // namespace
}  // namespace kwel::openrpc
