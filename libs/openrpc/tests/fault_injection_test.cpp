// One call against a server that misbehaves in one particular way per row.
#include <gtest/gtest.h>

#include <set>

#include "kwel/openrpc/transport.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/raw_daemon.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::openrpc {
namespace {

// What the server does with the call's connection.
struct Script {
  // How much of the request is taken in before the reply goes out. Stopping early leaves bytes
  // unread, so the client may still be writing when the connection ends.
  enum class Read { Nothing, RequestLine, WholeRequest } read = Read::WholeRequest;
  std::string send;
  std::chrono::milliseconds per_byte{0};  // trickle the reply
  bool reset = false;                     // end with a reset instead of an orderly close
};

// The row's misbehaviour, played on raw sockets: no HTTP library would do it.
testing::RawDaemon::Script play(Script script) {
  // The handler owns its script, since it runs after play has returned. The order is fixed: read,
  // send, then perhaps reset. With Read::Nothing neither read runs, and an empty send adds no
  // reply text.
  return [script = std::move(script)](testing::RawConnection& client, std::size_t) {
    if (script.read == Script::Read::RequestLine) client.read_line();
    if (script.read == Script::Read::WholeRequest) client.read_request();
    client.send(script.send, script.per_byte);
    if (script.reset) client.reset();
  };
}

// Folds each ending into one string a row can compare: the display text of a failed connect or
// call, or the result's JSON behind "ok:", which keeps a success from matching an expected error.
// The path is taken by value, so the coroutine holds its own copy while suspended.
asio::awaitable<std::string> one_call(std::string path) {
  auto transport = co_await OpenRpcTransport::unix_socket(path);
  if (!transport) co_return transport.error().display();
  auto result = co_await transport->call<json::Value>("health");
  if (!result) co_return result.error().display();
  co_return "ok:" + result->dump();
}

// extra_fields goes in as raw header text, so a field must bring its own line ending, as the X-Big
// row's does.
std::string ok_reply(const std::string& extra_fields = "") {
  return testing::ok_response(R"({"jsonrpc":"2.0","result":{"status":"ok"},"id":1})", extra_fields);
}

// A whole informational head, blank line included and without a body, so copies can stand end to
// end ahead of the reply.
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The same reply in chunks, ended by `trailer`.
std::string chunked_ok(const std::string& trailer) {
  // Chunk sizes are hexadecimal and must match the text: 24 is the 36 bytes up to the colon after
  // "status", and 15 is 21 bytes, 13 of JSON and 8 spaces. The last line ending closes the trailer
  // section, so each trailer field needs one of its own.
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "24\r\n{\"jsonrpc\":\"2.0\",\"result\":{\"status\":\r\n"
         "15\r\n\"ok\"},\"id\":1}        \r\n0\r\n" +
         trailer + "\r\n";
}

struct Row {
  const char* name;
  Script script;
  std::set<std::string> outcomes;  // a closed peer may be seen while writing or while reading
};

TEST(FaultInjection, EveryMisbehaviourGivesItsErrorAndLeaksNothing) {
  using std::chrono::milliseconds;
  // Timing decides which of these appears: a write after the close gives the broken pipe, a close
  // with request bytes unread can give the reset, and otherwise the read meets the end of the
  // stream. The errno values are those of Linux.
  const std::set<std::string> hung_up = {
      "Transport error: Request failed: end of stream",
      "Transport error: Request failed: Broken pipe (errno 32)",
      "Transport error: Request failed: Connection reset by peer (errno 104)"};
  // Limits are pinned from both sides where that is cheap: five informational answers pass and six
  // fail, a short trailer passes and one of 9,000 characters fails. In the trickle row the 49-byte
  // JSON body alone takes about half a second.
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
      {"five informational answers",
       {Script::Read::WholeRequest, repeated(kContinue, 5) + ok_reply()},
       {R"(ok:{"status":"ok"})"}},
      {"six informational answers",
       {Script::Read::WholeRequest, repeated(kContinue, 6) + ok_reply()},
       {"Transport error: Request failed: more than 5 informational answers came before the "
        "reply"}},
      {"a short trailer",
       {Script::Read::WholeRequest, chunked_ok("X-Sum: 1\r\n")},
       {R"(ok:{"status":"ok"})"}},
      {"a trailer past the head limit",
       {Script::Read::WholeRequest, chunked_ok("X-Sum: " + std::string(9000, 't') + "\r\n")},
       {"Transport error: Failed to read response body: header limit exceeded"}},
      {"a chunk size line past the head limit",
       {Script::Read::WholeRequest,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(9000, 'e')},
       {"Transport error: Failed to read response body: header limit exceeded"}},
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
    // Counted before the server exists, so its sockets and the client's must all be closed again
    // for the later count to match.
    const auto before = testing::open_descriptor_count();
    std::string outcome;
    {
      // The inner block destroys the server before the second count; a listener still open would
      // look like a leak.
      testing::RawDaemon server(path, play(row.script));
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
  // 8 << 20 is 8,388,608 characters. The text is a named local because the call is created in one
  // statement and awaited in the next, and a temporary would be gone by then.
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
    testing::RawDaemon server(path, play({Script::Read::Nothing, ""}));
    outcome = testing::run_sync(large_call(path));
  }
  // No "end of stream" here, unlike the table above: the write cannot finish, so it is the write
  // that has to report the failure. An unexpected "ok" is not in the set either.
  const std::set<std::string> hung_up = {
      "Transport error: Request failed: Broken pipe (errno 32)",
      "Transport error: Request failed: Connection reset by peer (errno 104)"};
  EXPECT_TRUE(hung_up.contains(outcome)) << outcome;
}

}  // namespace
}  // namespace kwel::openrpc
