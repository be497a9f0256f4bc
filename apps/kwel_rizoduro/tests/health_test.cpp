/*
 * Runs the health command against a scripted broker and compares its output, error text and exit
 * code with a table of cases. The command asks for health, mcp.health and metrics.get. A failed
 * first call ends the run with exit code 1, while a failure of either other call only turns its
 * own line into "not available" and leaves the exit code 0.
 */
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

struct HealthCase {
  std::string name;
  Reply health;
  std::optional<Reply> mcp;  // unscripted: the broker does not know the method
  std::optional<Reply> metrics;
  Shown shown;
  // Calls the broker must have received by the end: 3 when health was readable, 1 when it failed.
  std::size_t requests;
};

TEST_F(BrokerTest, HealthReportFallsBackInsteadOfFailing) {
  // The smallest 64-bit count is written as -9223372036854775807LL - 1 because 9223372036854775808
  // does not fit a long long literal before the minus applies.
  const HealthCase cases[] = {
      {"absent fields",
       Reply::result(Json::object()),
       Reply::result({{"status", "ok"}}),
       Reply::result({{"requests_total", nullptr}}),
       {"Server status: unknown\nMCP status: ok (0 servers, 0 tools)\nMetrics: 0 requests, 0 "
        "errors, 0 unique IPs\n",
        "", 0},
       3},
      {"negative counts and an empty status",
       Reply::result({{"status", ""}}),
       Reply::result({{"status", "degraded"}, {"server_count", -3}, {"tool_count", -1}}),
       Reply::result({{"requests_total", -5},
                      {"errors_total", -6},
                      {"unique_ips", -9223372036854775807LL - 1}}),
       {"Server status: \nMCP status: degraded (-3 servers, -1 tools)\n"
        "Metrics: -5 requests, -6 errors, -9223372036854775808 unique IPs\n",
        "", 0},
       3},
      {"mcp and metrics not available",
       Reply::result({{"status", "ok"}}),
       std::nullopt,
       Reply::body("oops", 500),
       {"Server status: ok\nMCP: not available (RPC error -32601: Method not found)\n"
        "Metrics: not available (Transport error: HTTP 500 Internal Server Error from /rpc: "
        "oops)\n",
        "", 0},
       3},
      {"unreadable mcp and metrics replies",
       Reply::result({{"status", "ok"}}),
       Reply::result({{"server_count", 1.5}}),
       Reply::body("{not json"),
       {"Server status: ok\n"
        "MCP: not available (Deserialization error: Failed to deserialize result: server_count: "
        "expected a signed 64-bit integer, found a floating-point number)\n"
        "Metrics: not available (Deserialization error: Failed to parse response: "
        "unexpected 'o' at line 1 column 3)\n",
        "", 0},
       3},
      {"server closes before answering health",
       Reply::close_before_answer(),
       Reply::result({{"status", "ok"}}),
       Reply::result(Json::object()),
       {"", "Error: Transport error: Request failed: end of stream\n", 1},
       1},
      {"health answered with an error",
       Reply::error(7, "not ready", "x"),
       Reply::result({{"status", "ok"}}),
       Reply::result(Json::object()),
       {"", "Error: RPC error 7: not ready (data: \"x\")\n", 1},
       1},
  };
  for (const auto& c : cases) {
    // Each case gets a new broker, so neither replies left unscripted here nor the request count
    // below pick up anything from the case before.
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("health", c.health);
    if (c.mcp) broker->reply("mcp.health", *c.mcp);
    if (c.metrics) broker->reply("metrics.get", *c.metrics);
    expect_shown(run_on_broker({"health"}), c.shown, c.name);
    // Both failing health cases script good replies for the other two methods, so only this count
    // shows that they were not asked.
    EXPECT_EQ(broker->requests().size(), c.requests) << c.name;
  }
}

}  // namespace
}  // namespace kwel::cli::test
