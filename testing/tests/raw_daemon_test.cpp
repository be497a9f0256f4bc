#include "kwel/testing/raw_daemon.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kwel/testing/process.hpp"
#include "plain_client.hpp"

namespace kwel::testing {
namespace {

using namespace std::chrono_literals;

class RawDaemonTest : public ::testing::Test {
 protected:
  Local::socket connect() {
    Local::socket socket(io);
    socket.connect(Local::endpoint(path));
    return socket;
  }

  TempDir dir;
  const std::string path = dir.file("raw.sock");
  asio::io_context io;
};

TEST_F(RawDaemonTest, TakesTheProbeAndHandsTheScriptEachCallInTurn) {
  std::vector<std::string> seen;  // the daemon's thread writes it; read once that has ended
  std::vector<std::string> answers;
  {
    RawDaemon daemon(path, [&seen](RawConnection& client, std::size_t call) {
      const std::string line = client.read_line();
      seen.push_back(std::to_string(call) + ": " + line + client.read_request());
      client.send(ok_response("answer " + std::to_string(call), "X-Call: yes\r\n"));
    });
    connect().close();
    for (const std::string body : {"first", "second!"}) {
      answers.push_back(
          round_trip(path, "POST /rpc HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nhost: x\r\n\r\n" + body));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0: POST /rpc HTTP/1.1\r\nfirst",
                                            "1: POST /rpc HTTP/1.1\r\nsecond!"}));
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "HTTP/1.1 200 OK\r\nX-Call: yes\r\nContent-Length: 8\r\n\r\nanswer 0",
                         "HTTP/1.1 200 OK\r\nX-Call: yes\r\nContent-Length: 8\r\n\r\nanswer 1"}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A daemon that serves one connection at a time gets to the next only once the client has
// ended the one before: drain tells the two apart.
TEST_F(RawDaemonTest, DrainTellsWhetherTheClientHungUp) {
  std::vector<bool> hung_up;
  {
    RawDaemon daemon(path, [&hung_up](RawConnection& client, std::size_t) {
      hung_up.push_back(client.drain(200ms));
    });
    connect().close();
    Local::socket staying = connect();
    Local::socket leaving = connect();  // served once the daemon has given up on the first
    asio::write(leaving, asio::buffer(std::string("unread")));
    leaving.shutdown(Local::socket::shutdown_send);
    // Drain ends the daemon's sending first.
    EXPECT_EQ(read_to_end(staying), "");
    EXPECT_EQ(read_to_end(leaving), "");
  }
  EXPECT_EQ(hung_up, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace kwel::testing
