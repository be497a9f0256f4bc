/*
 * Runs the six client operations against a scripted daemon on a Unix socket and checks both
 * directions of the exchange. One coroutine makes the calls and turns each outcome into a line of
 * text, so a test compares one vector of strings whether the calls succeeded or failed. The first
 * test also compares the request bodies the daemon recorded; the second gives each method a
 * different failure. Both depend on the fixed call order, since results are matched by position.
 */
#include "kwel/rizoduro_sdk/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::rizoduro_sdk {
namespace {

using namespace kwel::testing;

// What an operation gave, as one line: the record written back, or the error's display.
template <class T>
std::string shown(const std::expected<T, OpenRpcError>& result) {
  // An error becomes text too, so a failed call takes its slot in the results instead of ending
  // the run.
  return result ? json::to_json(*result).value() : "error: " + result.error().display();
}

// Every operation once, in a fixed order, on one client.
asio::awaitable<std::vector<std::string>> call_each(std::string socket) {
  auto transport = co_await OpenRpcTransport::unix_socket(std::move(socket));
  // Without a transport the list holds this single line, so the comparison with six expected
  // entries fails and prints the cause.
  if (!transport) co_return std::vector<std::string>{"error: " + transport.error().display()};
  // The client lives in this coroutine's frame until the last call has finished, as its operations
  // require.
  const RIZoduroAdminAPIClient client(std::move(*transport));
  std::vector<std::string> results;
  // Each call is awaited before the next starts, which fixes the order of arrival and so the ids 1
  // to 6 in the request bodies.
  const auto health = co_await client.health();
  results.push_back(shown(health));
  const auto mcp = co_await client.mcp_health();
  results.push_back(shown(mcp));
  const auto metrics = co_await client.metrics_get();
  results.push_back(shown(metrics));
  const auto models = co_await client.models_list();
  results.push_back(shown(models));
  const auto tools = co_await client.mcp_list_tools();
  results.push_back(shown(tools));
  AiChatInput input{.model = "auto"};
  input.messages.push_back(Message{.content = json::Value("hi"), .role = "user"});
  const auto chat = co_await client.ai_chat(input);
  results.push_back(shown(chat));
  co_return results;
}

TEST(ClientTest, EachOperationSendsItsMethodAndReadsItsRecord) {
  TempDir dir;
  auto daemon = FakeDaemon::on_unix(dir.file("broker.sock"));
  // The reply carries a "version" key the record lacks; it is dropped on reading, so the expected
  // line is {"status":"ok"}.
  daemon->reply("health", Reply::result(Json::parse(R"({"status":"ok","version":"1"})")));
  daemon->reply("mcp.health", Reply::result(Json::parse(R"({"status":"ok","server_count":2})")));
  daemon->reply("metrics.get", Reply::result(Json::parse(R"({"unique_ips":-1})")));
  daemon->reply("models.list", Reply::result(Json::parse(R"({"models":[{"id":"m","tier":"t"}]})")));
  daemon->reply("mcp.list_tools", Reply::result(Json::parse(R"({"tools":[{"name":"a"}]})")));
  daemon->reply("ai.chat", Reply::result(Json::parse(R"({"content":"Hello","created":1})")));

  const std::vector<std::string> expected_results = {
      R"({"status":"ok"})",          R"({"server_count":2,"status":"ok"})",
      R"({"unique_ips":-1})",        R"({"models":[{"id":"m","tier":"t"}]})",
      R"({"tools":[{"name":"a"}]})", R"({"content":"Hello","created":1})",
  };
  EXPECT_EQ(kwel::testing::run_sync(call_each(daemon->socket_path())), expected_results);

  std::vector<std::string> bodies;
  for (const auto& request : daemon->requests()) bodies.push_back(request.body);
  // Methods without params still send an empty object, and absent optional fields of the chat
  // request leave no key behind.
  const std::vector<std::string> expected_bodies = {
      R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})",
      R"({"jsonrpc":"2.0","method":"mcp.health","params":{},"id":2})",
      R"({"jsonrpc":"2.0","method":"metrics.get","params":{},"id":3})",
      R"({"jsonrpc":"2.0","method":"models.list","params":{},"id":4})",
      R"({"jsonrpc":"2.0","method":"mcp.list_tools","params":{},"id":5})",
      R"({"jsonrpc":"2.0","method":"ai.chat","params":{"model":"auto","messages":[{"content":"hi","role":"user"}]},"id":6})",
  };
  EXPECT_EQ(bodies, expected_bodies);
}

TEST(ClientTest, HandsBackTheTransportErrorUnchanged) {
  TempDir dir;
  auto daemon = FakeDaemon::on_unix(dir.file("broker.sock"));
  daemon->reply("health", Reply::error(-32000, "busy", Json::parse(R"({"retry":1})")));
  daemon->reply("mcp.health", Reply::result(Json::parse(R"({"status":5})")));
  daemon->reply("metrics.get", Reply::body("oops", 500));
  // A null result counts as no result at all: the expected line says the reply has neither result
  // nor error.
  daemon->reply("models.list", Reply::result(nullptr));
  daemon->reply("mcp.list_tools", Reply::close_before_answer());
  // "ai.chat" has no script: the daemon does not know the method.

  const auto results = kwel::testing::run_sync(call_each(daemon->socket_path()));
  const std::vector<std::string> expected = {
      R"(error: RPC error -32000: busy (data: {"retry":1}))",
      "error: Deserialization error: Failed to deserialize result: status: expected a string, "
      "found an integer",
      "error: Transport error: HTTP 500 Internal Server Error from /rpc: oops",
      "error: Invalid response: Response contains neither result nor error",
      "error: Transport error: Request failed: end of stream",
      "error: RPC error -32601: Method not found",
  };
  EXPECT_EQ(results, expected);
}

}  // namespace
}  // namespace kwel::rizoduro_sdk
