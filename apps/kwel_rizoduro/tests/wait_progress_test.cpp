// The progress line of --start and --stop: on a terminal, redrawn for each status the wait
// sees and erased before the closing line or the error line; into a pipe, not a byte.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "kwel/testing/supervisor_replies.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

using kwel::testing::accept_lifecycle;
using kwel::testing::service_state;

const std::string driver = KWEL_WAIT_DRIVER;
const std::string kClear = "\r\x1b[K";

// The line as drawn, the time waited aside: only the limit is fixed.
std::string drawn(const std::string& state, const std::string& limit) {
  return kClear + "kwel_rizoduro: " + state + " (Ts of " + limit + ")";
}
std::string without_times(const std::string& output) {
  static const std::regex waited(R"(\(\d+\.\ds of )");
  return std::regex_replace(output, waited, "(Ts of ");
}

struct WaitCase {
  std::string name;
  std::string command;
  std::vector<Reply> statuses;
  std::string terminal;  // everything the terminal shows, times aside
  Shown piped;
};

class WaitProgressTest : public ::testing::Test {
 protected:
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"KWEL_PROC_SOCKET", supervisor->socket_path()},
            {"KWEL_SOCKET_DIR", dir.file("sockets")}};
  }
  void script(const std::vector<Reply>& statuses) {
    supervisor = FakeDaemon::on_unix(dir.file("proc.sock"));
    accept_lifecycle(*supervisor);
    supervisor->reply_sequence("service.status", statuses);
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> supervisor;
};

TEST_F(WaitProgressTest, ATerminalSeesTheWaitAndAPipeNothing) {
  const Reply running = Reply::result({{"state", "running"}, {"pid", 42}});
  const std::string started =
      "kwel_rizoduro started (pid: Some(42))\nkwel_rizoduro started successfully\n";
  const std::string stopped = "kwel_rizoduro stopped\nkwel_rizoduro stopped successfully\n";
  const WaitCase cases[] = {
      {"start",
       "start",
       {service_state("starting"), service_state("\x1b]0;owned\x07warming"),
        Reply::result(Json::object()), running},
       drawn("starting", "60s") + drawn("\\x1b]0;owned\\x07warming", "60s") +
           drawn("unknown", "60s") + drawn("running", "60s") + kClear +
           "kwel_rizoduro started (pid: Some(42))\r\nkwel_rizoduro started successfully\r\n",
       {started, "", 0}},
      // The first status is the stop's own question, before any wait.
      {"stop",
       "stop",
       {service_state("running"), service_state("stopping"), service_state("stopping"),
        service_state("exited")},
       drawn("stopping", "30s") + drawn("stopping", "30s") + drawn("exited", "30s") + kClear +
           "kwel_rizoduro stopped\r\nkwel_rizoduro stopped successfully\r\n",
       {stopped, "", 0}},
      {"start that fails",
       "start",
       {service_state("starting"), service_state("failed")},
       drawn("starting", "60s") + drawn("failed", "60s") + kClear +
           "Error: kwel_rizoduro: startup failed — state 'failed'\r\n",
       {"", "Error: kwel_rizoduro: startup failed — state 'failed'\n", 1}},
      {"stop of a stopped service",
       "stop",
       {service_state("exited")},
       "kwel_rizoduro is already stopped\r\nkwel_rizoduro stopped successfully\r\n",
       {"kwel_rizoduro is already stopped\nkwel_rizoduro stopped successfully\n", "", 0}},
  };
  for (const auto& c : cases) {
    script(c.statuses);
    kwel::testing::PtyProgram on_terminal(driver, {c.command}, env());
    EXPECT_EQ(on_terminal.wait_exit(20s), c.piped.status) << c.name;
    EXPECT_EQ(without_times(on_terminal.output()), c.terminal) << c.name;

    script(c.statuses);
    expect_shown(kwel::testing::run_program(driver, {c.command}, {.env = env()}), c.piped,
                 c.name + ", piped");
  }
}

// The program itself draws the line too: a start whose first status is "running" draws it
// once and erases it before the closing lines.
TEST_F(WaitProgressTest, TheProgramDrawsTheLineOnATerminal) {
  script({Reply::result({{"state", "running"}, {"pid", 7}})});
  kwel::testing::PtyProgram on_terminal(program, {"--start"}, env());
  EXPECT_EQ(on_terminal.wait_exit(20s), 0);
  EXPECT_EQ(without_times(on_terminal.output()),
            drawn("running", "60s") + kClear +
                "kwel_rizoduro started (pid: Some(7))\r\nkwel_rizoduro started successfully\r\n");
}

}  // namespace
}  // namespace kwel::cli::test
