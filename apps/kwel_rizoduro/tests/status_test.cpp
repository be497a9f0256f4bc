// status: the broker's service as the supervisor reports it, with the exit statuses of a
// service manager: 0 running, 3 not running, 4 unknown.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program.hpp"
#include "supervisor.hpp"

namespace kwel::cli::test {
namespace {

// The complete body of the one request a status makes. It is the first that the program sends,
// hence the id 1.
const std::string kAsked =
    R"({"jsonrpc":"2.0","method":"service.status","params":{"name":"kwel_rizoduro"},"id":1})";

class StatusTest : public ::testing::Test {
 protected:
  RunResult kwel(const std::vector<std::string>& args) const {
    RunOptions options;
    options.env = {{"KWEL_PROC_SOCKET", supervisor->socket_path()},
                   {"KWEL_SOCKET_DIR", dir.file("sockets")}};
    return kwel::testing::run_program(program, args, options);
  }

  // Declared before the supervisor, whose socket lies in it, so that the directory is built first
  // and outlives the fake.
  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> supervisor = FakeDaemon::on_unix(dir.file("proc.sock"));
};

// One answer of the supervisor and what the program makes of it. shown is the plain form; with
// --json the exit status and stderr must be the same and only stdout may differ.
struct StatusCase {
  std::string name;
  Reply reply;
  Shown shown;
  std::optional<Json> printed;  // with --json: the result, when the state could be learned
};

TEST_F(StatusTest, ExitsZeroWhenRunningThreeWhenNotFourWhenUnknown) {
  // restarts and since do not appear in the plain line but must come through with --json, which
  // prints the whole result.
  const Json running = {{"state", "running"}, {"pid", 4001}, {"restarts", 0}, {"since", "t"}};
  const Json exited = {{"name", "kwel_rizoduro"}, {"state", "exited"}, {"exit_code", 0}};
  // Only the exact spellings "running" and "ok" give 0. "Running" is shown as it came and gives 3,
  // and so does a failed service that still has a pid. The last four cases give 4, because no
  // state could be learned: it is null, refused, unreadable or cut off.
  const StatusCase cases[] = {
      {"running", Reply::result(running), {"kwel_rizoduro: running (pid 4001)\n", "", 0}, running},
      {"ok",
       Reply::result({{"state", "ok"}}),
       {"kwel_rizoduro: ok\n", "", 0},
       Json{{"state", "ok"}}},
      {"exited", Reply::result(exited), {"kwel_rizoduro: exited\n", "", 3}, exited},
      {"failed with a pid",
       Reply::result({{"state", "failed"}, {"pid", 7}}),
       {"kwel_rizoduro: failed (pid 7)\n", "", 3},
       Json{{"state", "failed"}, {"pid", 7}}},
      {"a spelling of its own",
       Reply::result({{"state", "Running"}}),
       {"kwel_rizoduro: Running\n", "", 3},
       Json{{"state", "Running"}}},
      {"no state",
       Reply::result({{"name", "kwel_rizoduro"}, {"state", nullptr}}),
       {"", "Error: kwel_rizoduro: the supervisor gave no state\n", 4},
       std::nullopt},
      {"refused",
       Reply::error(-32001, "service not found: kwel_rizoduro"),
       {"",
        "Error: service_status failed for kwel_rizoduro: RPC error -32001: service not found: "
        "kwel_rizoduro\n",
        4},
       std::nullopt},
      {"unreadable",
       Reply::result({{"state", "running"}, {"pid", 1.5}}),
       {"",
        "Error: service_status failed for kwel_rizoduro: Deserialization error: Failed to "
        "deserialize result: pid: expected a signed 64-bit integer, found a floating-point "
        "number\n",
        4},
       std::nullopt},
      {"hung up",
       Reply::close_before_answer(),
       {"",
        "Error: service_status failed for kwel_rizoduro: Transport error: Request failed: end "
        "of stream\n",
        4},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh fake has no recorded requests, which the comparison with exactly one kAsked below
    // relies on.
    supervisor = FakeDaemon::on_unix(dir.file("proc.sock"));
    supervisor->reply("service.status", c.reply);
    expect_shown(kwel({"status"}), c.shown, c.name);
    // Has to come before the --json run, which sends a second request to the same fake.
    EXPECT_EQ(bodies(*supervisor), std::vector<std::string>{kAsked}) << c.name;

    const RunResult json = kwel({"--json", "status"});
    EXPECT_EQ(json.exit_code, c.shown.status) << c.name;
    EXPECT_EQ(json.err, c.shown.err) << c.name;
    if (c.printed) {
      EXPECT_EQ(printed_json(json.out), *c.printed) << c.name;
    } else {
      EXPECT_EQ(json.out, "") << c.name;
    }
  }
}

TEST_F(StatusTest, NoSupervisorIsUnknown) {
  const std::string missing = dir.file("missing.sock");
  RunOptions options;
  options.env = {{"KWEL_PROC_SOCKET", missing}};
  const Shown shown{"",
                    "Error: failed to connect to default socket " + missing +
                        ": Connection error: Failed to connect to " + missing +
                        ": No such file or directory (errno 2)\n",
                    4};
  // --socket names the broker; the supervisor is always found on its own default socket.
  expect_shown(kwel::testing::run_program(
                   program, {"--socket", supervisor->socket_path(), "status"}, options),
               shown, "text");
  // An error is not turned into JSON: the same line goes to stderr and stdout stays empty.
  expect_shown(kwel::testing::run_program(program, {"status", "--json"}, options), shown, "json");
  // The fixture's fake does listen at the path given with --socket, so a request recorded here
  // would mean that the program had taken that option for the supervisor's socket.
  EXPECT_TRUE(supervisor->requests().empty());
}

TEST_F(StatusTest, FollowsTheStandInThroughAStartAndAStop) {
  // With no delay the service changes state at once, so each status asked below finds the final
  // one.
  kwel::testing::supervisor(*supervisor, std::chrono::milliseconds(0));
  expect_shown(kwel({"status"}),
               {"",
                "Error: service_status failed for kwel_rizoduro: RPC error -32001: service not "
                "found: kwel_rizoduro\n",
                4},
               "never registered");
  // Ends the test if the start fails, as the states checked after it would then mean nothing.
  ASSERT_EQ(kwel({"--start"}).exit_code, 0);
  expect_shown(kwel({"status"}), {"kwel_rizoduro: running (pid 4001)\n", "", 0}, "started");
  ASSERT_EQ(kwel({"--stop"}).exit_code, 0);
  expect_shown(kwel({"status"}), {"kwel_rizoduro: exited\n", "", 3}, "stopped");
}

}  // namespace
}  // namespace kwel::cli::test
