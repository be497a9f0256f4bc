// One call against a server that misbehaves in one particular way per row.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "kwel/openrpc/transport.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::openrpc {
namespace {

// What the server does with the one connection it accepts.
struct Script {
  enum class Read { Nothing, RequestLine, WholeRequest } read = Read::WholeRequest;
  std::string send;
  std::chrono::milliseconds per_byte{0};  // trickle the reply
  bool reset = false;                     // end with a reset instead of an orderly close
};

// A one-shot server on plain POSIX sockets, so that it can do what no HTTP library would.
class RawServer {
 public:
  RawServer(const std::string& path, Script script) {
    listener_ = testing::listen_unix(path);
    thread_ = std::jthread([this, script = std::move(script)] { serve(script); });
  }
  ~RawServer() {
    thread_ = {};
    ::close(listener_);
  }

 private:
  void serve(const Script& script) {
    // The first connection is the transport's probe; the second is the call.
    for (int connection = 0; connection < 2; ++connection) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (connection == 0) {
        ::close(fd);
        continue;
      }
      read_request(fd, script.read);
      for (std::size_t i = 0; i < script.send.size();) {
        const std::size_t n = script.per_byte.count() ? 1 : script.send.size() - i;
        const ssize_t sent = ::send(fd, script.send.data() + i, n, MSG_NOSIGNAL);
        if (sent <= 0) break;
        i += static_cast<std::size_t>(sent);
        if (script.per_byte.count()) std::this_thread::sleep_for(script.per_byte);
      }
      if (script.reset) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
      }
      ::close(fd);
    }
  }

  static void read_request(int fd, Script::Read how) {
    if (how == Script::Read::Nothing) return;
    std::string seen;
    char c;
    // The call is the transport's first, so its body ends with this.
    const std::string end = how == Script::Read::RequestLine ? "\r\n" : "\"id\":1}";
    while (!seen.ends_with(end) && ::recv(fd, &c, 1, 0) == 1) seen.push_back(c);
  }

  int listener_ = -1;
  std::jthread thread_;
};

asio::awaitable<std::string> one_call(std::string path) {
  auto transport = co_await OpenRpcTransport::unix_socket(path);
  if (!transport) co_return transport.error().display();
  auto result = co_await transport->call<json::Value>("health");
  if (!result) co_return result.error().display();
  co_return "ok:" + result->dump();
}

std::string ok_reply(const std::string& extra_head = "") {
  const std::string body = R"({"jsonrpc":"2.0","result":{"status":"ok"},"id":1})";
  return "HTTP/1.1 200 OK\r\n" + extra_head + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

struct Row {
  const char* name;
  Script script;
  std::set<std::string> outcomes;  // a closed peer may be seen while writing or while reading
};

TEST(FaultInjection, EveryMisbehaviourGivesItsErrorAndLeaksNothing) {
  using std::chrono::milliseconds;
  const std::set<std::string> hung_up = {
      "Transport error: Request failed: end of stream",
      "Transport error: Request failed: Broken pipe (errno 32)",
      "Transport error: Request failed: Connection reset by peer (errno 104)"};
  const Row rows[] = {
      {"closes at once after accept", {Script::Read::Nothing, ""}, hung_up},
      {"closes after the request line", {Script::Read::RequestLine, ""}, hung_up},
      {"closes mid-head",
       {Script::Read::WholeRequest, "HTTP/1.1 200 OK\r\nContent-Le"},
       {"Transport error: Request failed: partial message"}},
      {"closes mid-body",
       {Script::Read::WholeRequest, "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"jsonrpc\""},
       {"Transport error: Failed to read response body: partial message"}},
      {"bad chunk size",
       {Script::Read::WholeRequest, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n"},
       {"Transport error: Failed to read response body: bad chunk"}},
      {"status line that is not HTTP",
       {Script::Read::WholeRequest, "HELLO THERE\r\n\r\n"},
       {"Transport error: Request failed: bad version"}},
      {"informational answer first",
       {Script::Read::WholeRequest, "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n" + ok_reply()},
       {R"(ok:{"status":"ok"})"}},
      {"64 KB header line",
       {Script::Read::WholeRequest, ok_reply("X-Big: " + std::string(64 * 1024, 'b') + "\r\n")},
       {"Transport error: Request failed: header limit exceeded"}},
      {"announces a gigabyte and sends ten bytes",
       {Script::Read::WholeRequest,
        "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n0123456789"},
       {"Transport error: Failed to read response body: partial message"}},
      {"trickles one byte every 10 ms",
       {Script::Read::WholeRequest, ok_reply(), milliseconds(10)},
       {R"(ok:{"status":"ok"})"}},
      {"resets the connection",
       {Script::Read::WholeRequest, "", milliseconds(0), true},
       {"Transport error: Request failed: Connection reset by peer (errno 104)",
        "Transport error: Request failed: end of stream"}},
  };
  testing::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file("fault.sock");
    std::filesystem::remove(path);
    const auto before = testing::open_descriptor_count();
    std::string outcome;
    {
      RawServer server(path, row.script);
      outcome = testing::run_sync(one_call(path));
    }
    EXPECT_TRUE(row.outcomes.contains(outcome)) << outcome;
    EXPECT_EQ(testing::open_descriptor_count(), before);
  }
}

struct Text {
  std::string text;
};
BOOST_DESCRIBE_STRUCT(Text, (), (text))

asio::awaitable<std::string> large_call(std::string path) {
  auto transport = co_await OpenRpcTransport::unix_socket(path);
  if (!transport) co_return transport.error().display();
  const Text large{std::string(8 << 20, 'x')};
  auto calling = transport->call<json::Value>("echo", large);
  auto result = co_await std::move(calling);
  co_return result ? "ok" : result.error().display();
}

// Eight megabytes outlast any socket buffer, so the write is still going when the peer
// closes: the call fails, and no SIGPIPE ends this process.
TEST(FaultInjection, AWriteToAPeerThatHasGoneFailsTheCallAlone) {
  testing::TempDir dir;
  const std::string path = dir.file("gone.sock");
  std::string outcome;
  {
    RawServer server(path, {Script::Read::Nothing, ""});
    outcome = testing::run_sync(large_call(path));
  }
  const std::set<std::string> hung_up = {
      "Transport error: Request failed: Broken pipe (errno 32)",
      "Transport error: Request failed: Connection reset by peer (errno 104)"};
  EXPECT_TRUE(hung_up.contains(outcome)) << outcome;
}

}  // namespace
}  // namespace kwel::openrpc
