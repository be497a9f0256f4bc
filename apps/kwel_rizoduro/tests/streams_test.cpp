// The program's streams going away under it: a reader that stops early, a standard output
// that was never open, and a broker that hangs up while a request is still being written.
#include <set>
#include <string>
#include <vector>

#include "kwel/testing/raw_daemon.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

// `models | head -n 1`: the listing outgrows the pipe, head leaves after one line, and the
// program's next write meets a pipe with no reader. It ends there as pipelines expect, with
// nothing on standard error; the shell reports the program's own status after the listing.
TEST_F(BrokerTest, AReaderThatLeavesEarlyEndsTheRunQuietly) {
  Json models = Json::array();
  for (int i = 0; i < 100000; ++i) models.push_back({{"id", "model-" + std::to_string(i)}});
  broker->reply("models.list", Reply::result({{"models", models}}));
  const auto result = kwel::testing::run_program(
      "/bin/sh", {"-c", R"(("$0" --socket "$1" models; echo "status $?" >&2) | head -n 1)", program,
                  broker->socket_path()});
  EXPECT_EQ(result.out, "Available Models:\n");
  EXPECT_EQ(result.err, "status 141\n") << "ended by SIGPIPE alone, no report or error line";
  EXPECT_EQ(result.exit_code, 0);
}

// Nothing can be reported on a standard output that is closed, and the descriptor it leaves
// free must not pass for one: the run fails.
TEST_F(BrokerTest, StandardOutputClosedBeforeStartIsAnErrorNotACrash) {
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("models.list", Reply::result({{"models", Json::array()}}));
  for (const std::string command : {"health", "models", "chat"}) {
    const auto result = kwel::testing::run_program(
        "/bin/sh",
        {"-c", R"(exec "$0" "$@" >&-)", program, "--socket", broker->socket_path(), command},
        {.stdin_data = "hi\n"});
    expect_shown(result, {"", "Error: Failed to write to standard output\n", 1}, command);
  }
}

// A broker that answers "health" and then closes each later connection as soon as it is
// made, without reading: the chat's request is far larger than a socket buffer, so its
// write meets a peer that has gone.
void answer_health_then_hang_up(kwel::testing::RawConnection& client, std::size_t call) {
  if (call > 0) return;
  client.read_request();
  client.send(kwel::testing::ok_response(R"({"jsonrpc":"2.0","result":{"status":"ok"},"id":1})"));
}

TEST(HangUpTest, AWriteToABrokerThatHasGoneFailsTheTurnAndTheChatGoesOn) {
  kwel::testing::TempDir dir;
  const std::string path = dir.file("broker.sock");
  const kwel::testing::RawDaemon broker(path, answer_health_then_hang_up);
  const auto result = kwel::testing::run_program(
      program, {"--socket", path, "chat"}, {.stdin_data = std::string(8 << 20, 'x') + "\nquit\n"});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.ends_with("\nYou: \nYou: Goodbye!\n")) << result.out;
  const std::set<std::string> hung_up = {
      "\nError: Transport error: Request failed: Broken pipe (errno 32)\n",
      "\nError: Transport error: Request failed: Connection reset by peer (errno 104)\n"};
  EXPECT_TRUE(hung_up.contains(result.err)) << result.err;
}

}  // namespace
}  // namespace kwel::cli::test
