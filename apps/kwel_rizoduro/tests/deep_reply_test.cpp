// Replies that nest deeply, in a result and in an error's data, into every command that reads
// one, with --json and without: a value as deep as the reader allows is shown, a deeper one
// is an unreadable reply, and no run ends by a signal.
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// Objects nested `levels` deep, as a result might carry them under a key of its own.
std::string objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += R"({"k":)";
  return text + "0" + std::string(levels, '}');
}

// Arrays nested `levels` deep, as an error's data might be.
std::string arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// A result that every command can read, with `deep` as the fifth level: under the envelope,
// the result, its tool list and the tool.
std::string result_with(const std::string& deep) {
  return R"({"content":"hi","state":"running","status":"ok","tools":[{"name":"t","schema":)" +
         deep + R"(,"server":"s"}]})";
}

std::string result_reply(const std::string& deep) {
  return R"({"jsonrpc":"2.0","id":1,"result":)" + result_with(deep) + "}";
}

// The data is the third level: under the envelope and the error object.
std::string error_reply(const std::string& data) {
  return R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"busy","data":)" + data + "}}";
}

constexpr std::size_t kLimit = 512;
const std::string kTooDeep =
    "Deserialization error: Failed to parse response: nesting deeper than 512 levels at line 1 "
    "column ";

struct DeepCommand {
  std::vector<std::string> args;
  bool status = false;  // asks the supervisor, and fails with 4
  std::string text;     // what it prints for the readable result without --json
};

struct DeepCase {
  std::string name;
  std::string reply;
  std::string out;    // how the result shows in a --json document; empty: the error
  std::string error;  // the error's display text when the command fails
};

TEST_F(BrokerTest, DeepRepliesAreShownOrRefusedNeverACrash) {
  const std::string at_limit = objects(kLimit - 4);
  const std::string data_at_limit = arrays(kLimit - 2);
  const DeepCase cases[] = {
      {"result at the limit", result_reply(at_limit), result_with(at_limit), ""},
      {"result one level over", result_reply(objects(kLimit - 3)), "", kTooDeep + "2652"},
      {"result 200,000 levels deep", result_reply(objects(200'000)), "", kTooDeep + "2652"},
      {"data at the limit", error_reply(data_at_limit), "",
       "RPC error -32000: busy (data: " + data_at_limit + ")"},
      {"data one level over", error_reply(arrays(kLimit - 1)), "", kTooDeep + "582"},
      {"data 200,000 levels deep", error_reply(arrays(200'000)), "", kTooDeep + "582"},
  };
  const DeepCommand commands[] = {
      {{"health"},
       false,
       "Server status: ok\nMCP status: ok (0 servers, 0 tools)\n"
       "Metrics: 0 requests, 0 errors, 0 unique IPs\n"},
      {{"models"}, false, "Available Models:\n---\n  (no models configured)\n"},
      {{"tools"}, false, "Available MCP Tools:\n---\n  - t (s)\n"},
      {{"ask", "x"}, false, "hi\n"},
      {{"status"}, true, "kwel_rizoduro: running\n"},
  };
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      for (const bool json : {false, true}) {
        broker = FakeDaemon::on_unix(dir.file("broker.sock"));
        broker->handler([&](const auto&) { return Reply::body(c.reply); });
        std::vector<std::string> args = command.args;
        if (json) args.push_back("--json");
        RunOptions options;
        options.env = {{"KWEL_PROC_SOCKET", broker->socket_path()},
                       {"KWEL_SOCKET_DIR", dir.file("sockets")}};
        const RunResult run = run_on_broker(args, options);

        Shown shown;
        if (c.error.empty()) {
          // health --json puts the result of each of its three calls into one document.
          const bool three = json && command.args.front() == "health";
          shown.out = !json   ? command.text
                      : three ? R"({"health":)" + c.out + R"(,"mcp_health":)" + c.out +
                                    R"(,"metrics":)" + c.out + "}\n"
                              : c.out + "\n";
        } else if (command.status) {
          shown = {"", "Error: service_status failed for kwel_rizoduro: " + c.error + "\n", 4};
        } else {
          shown = {"", "Error: " + c.error + "\n", 1};
        }
        const std::string label = c.name + ": " + args.front() + (json ? " --json" : "");
        EXPECT_EQ(run.signal, 0) << label;
        EXPECT_FALSE(run.timed_out) << label;
        EXPECT_EQ(run.exit_code, shown.status) << label;
        EXPECT_TRUE(run.out == shown.out) << label << ": " << run.out.substr(0, 200);
        EXPECT_TRUE(run.err == shown.err) << label << ": " << run.err.substr(0, 200);
      }
    }
  }
}

}  // namespace
}  // namespace kwel::cli::test
