/*
 * Checks FakeDaemon from the outside, by sending raw HTTP over its Unix socket and comparing the
 * bytes that come back. A test scripts replies on the fixture's daemon, sends requests built by
 * hand or by the post helper, and then looks at the answer and at what the daemon recorded. Most
 * exchanges rely on the daemon closing the connection, since the client reads until end of stream.
 */
#include "kwel/testing/fake_daemon.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kwel/testing/process.hpp"
#include "plain_client.hpp"

namespace kwel::testing {
namespace {

std::string post(const std::string& body) {
  return "POST /rpc HTTP/1.1\r\ncontent-type: application/json\r\nhost: localhost\r\n"
         "content-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The daemon's head for a 200 reply with a content-length, and the body.
std::string ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// GoogleTest builds a new fixture for each test, so scripts and recorded requests don't carry
// over. The directory is declared before the daemon so that it exists when the socket is bound and
// is removed only after the daemon is gone.
class FakeDaemonTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::on_unix(dir.file("rpc.sock"));
};

TEST_F(FakeDaemonTest, RecordsTheRequestAsSentAndEchoesItsId) {
  daemon->reply("health", Reply::result({{"status", "ok"}}));
  const std::string body = R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})";
  // Written out instead of using post, because the mixed-case names and their order are under
  // test. The body is 54 bytes long, so the content-length has to change along with it.
  EXPECT_EQ(round_trip(daemon->socket_path(),
                       "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nhost: localhost\r\n"
                       "X-Odd-CASE: a b\r\ncontent-length: 54\r\n\r\n" +
                           body),
            ok(R"({"jsonrpc":"2.0","result":{"status":"ok"},"id":1})"));

  // An assertion, not an expectation: indexing an empty list below would be undefined.
  ASSERT_EQ(daemon->requests().size(), 1u);
  const RecordedRequest request = daemon->requests()[0];
  EXPECT_EQ(request.request_line, "POST /rpc HTTP/1.1");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Compared as a list of pairs, so order and letter case both count.
  EXPECT_EQ(request.headers, (Headers{{"Content-Type", "application/json"},
                                      {"host", "localhost"},
                                      {"X-Odd-CASE", "a b"},
                                      {"content-length", "54"}}));
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.method(), "health");
  EXPECT_EQ(request.params(), Json::object());
  EXPECT_EQ(request.id(), 1);
}

TEST_F(FakeDaemonTest, PutsEachKindOfReplyOnTheWire) {
  struct Case {
    std::string method;
    std::optional<Reply> script;
    std::string wire;
  };
  // JSON-RPC errors carry the request's id 7, while raw bodies go out unwrapped. The chunked case
  // splits 11 bytes into 5 and 6, the cut case announces 10 bytes but sends 3, and the unframed
  // one has no length, so only the close ends it.
  const std::vector<Case> cases = {
      {"unscripted", std::nullopt,
       ok(R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":7})")},
      {"failing", Reply::error(-32000, "bad", Json{{"why", 1}}),
       ok(R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"bad","data":{"why":1}},"id":7})")},
      {"chunked", Reply::chunked("hello world"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
      {"broken", Reply::body("oops", 500),
       "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
       "Content-Length: 4\r\nConnection: close\r\n\r\noops"},
      {"unframed", Reply::until_close("\xff tail", 404),
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
       "\xff tail"},
      {"cut", Reply::close_mid_body("abc", 10),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
       "Connection: close\r\n\r\nabc"},
      {"hung_up", Reply::close_before_answer(), ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as the loop shares one expectation.
    SCOPED_TRACE(c.method);
    // Without a script the daemon has to fall back to "Method not found".
    if (c.script) daemon->reply(c.method, *c.script);
    EXPECT_EQ(round_trip(daemon->socket_path(),
                         post(R"({"jsonrpc":"2.0","method":")" + c.method + R"(","id":7})")),
              c.wire);
  }
}

TEST_F(FakeDaemonTest, SequenceRepeatsItsLastReplyAndTheHandlerIsAskedFirst) {
  daemon->reply_sequence("m", {Reply::body("a"), Reply::body("b")});
  daemon->handler([](const RecordedRequest& r) -> std::optional<Reply> {
    if (r.id() == 99) return Reply::body("handled");
    return std::nullopt;
  });
  std::vector<std::string> bodies;
  // Id 1 takes "a", 99 is answered by the handler without using up a step, 2 takes "b", and 3 gets
  // "b" again because the sequence has run out.
  for (int id : {1, 99, 2, 3}) {
    std::string answer =
        round_trip(daemon->socket_path(),
                   post(R"({"jsonrpc":"2.0","method":"m","id":)" + std::to_string(id) + "}"));
    // Skips the four bytes of the blank line that ends the head.
    bodies.push_back(answer.substr(answer.find("\r\n\r\n") + 4));
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"a", "handled", "b", "b"}));
  // The request the handler answered is recorded like the others.
  EXPECT_EQ(daemon->methods(), (std::vector<std::string>{"m", "m", "m", "m"}));
}

TEST_F(FakeDaemonTest, StopClosesASilentConnectionAndRemovesTheSocket) {
  daemon->reply("wait", Reply::never_answer());
  asio::io_context io;
  Local::socket socket(io);
  socket.connect(Local::endpoint(daemon->socket_path()));
  asio::write(socket, asio::buffer(post(R"({"method":"wait"})")));
  // Makes sure the request has arrived before the stop, so that the test covers a connection left
  // waiting for its reply, not one still being accepted.
  ASSERT_TRUE(daemon->wait_for_requests(1, std::chrono::seconds(5)));

  daemon->stop();
  // read_to_end also expects a proper end of stream, so a reset connection would fail here.
  EXPECT_EQ(read_to_end(socket), "");
  // The temporary directory still exists at this point, so it is stop that must have removed the
  // socket.
  EXPECT_FALSE(std::filesystem::exists(dir.file("rpc.sock")));
}

}  // namespace
}  // namespace kwel::testing
