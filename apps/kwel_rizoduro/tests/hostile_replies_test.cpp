// Replies without end, and error text without measure, against the built program: each ends
// the run with one plain error line, quickly, and within a bounded address space.
#include <string>
#include <vector>

#include "kwel/testing/raw_daemon.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

using kwel::testing::RawConnection;

// Sends `head`, then `unit` again and again until the program hangs up.
kwel::testing::RawDaemon::Script endless(std::string head, std::string unit) {
  return [head = std::move(head), unit = std::move(unit)](RawConnection& client, std::size_t) {
    client.read_request();
    if (!client.send(head)) return;
    while (client.send(unit)) {
    }
  };
}

// `health` on the daemon at `socket`, in a gigabyte of address space: a reply kept without
// end would run out of it long before the run ended.
RunResult health_in_a_gigabyte(const std::string& socket) {
  RunOptions options;
  options.timeout = std::chrono::seconds(20);
#ifdef KWEL_SANITIZED
  return kwel::testing::run_program(program, {"--socket", socket, "health"}, options);
#else
  return kwel::testing::run_program(
      "/bin/sh",
      {"-c", R"(ulimit -v 1048576 && exec "$0" "$@")", program, "--socket", socket, "health"},
      options);
#endif
}

TEST(HostileReplies, AReplyWithoutEndEndsTheRunAtALimit) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string mebibyte(1 << 20, 'x');
  struct Case {
    const char* label;
    std::string head;
    std::string unit;
    std::string error;
  };
  const Case cases[] = {
      {"a body of endless chunks", chunked, "100000\r\n" + mebibyte + "\r\n",
       "Error: Transport error: Failed to read response body: the reply is larger than the limit "
       "of 64 MiB\n"},
      {"an endless trailer", chunked + "2\r\n{}\r\n0\r\nX-Trailer: ", std::string(4096, 't'),
       "Error: Transport error: Failed to read response body: header limit exceeded\n"},
      {"endless informational answers", "", "HTTP/1.1 100 Continue\r\n\r\n",
       "Error: Transport error: Request failed: more than 5 informational answers came before "
       "the reply\n"},
  };
  kwel::testing::TempDir dir;
  for (const auto& c : cases) {
    const std::string socket = dir.file("endless.sock");
    kwel::testing::RawDaemon daemon(socket, endless(c.head, c.unit));
    expect_shown(health_in_a_gigabyte(socket), {"", c.error, 1}, c.label);
  }
}

TEST(HostileReplies, AHugeErrorBodyIsCutInTheErrorLine) {
  kwel::testing::TempDir dir;
  const std::string socket = dir.file("huge.sock");
  const std::string body(50 << 20, 'e');
  kwel::testing::RawDaemon daemon(socket, [&body](RawConnection& client, std::size_t) {
    client.read_request();
    client.send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  expect_shown(health_in_a_gigabyte(socket),
               {"",
                "Error: Transport error: HTTP 500 Internal Server Error from /rpc: " +
                    std::string(4096, 'e') + "... (52424704 more bytes left out)\n",
                1},
               "a 50 MiB error body");
}

}  // namespace
}  // namespace kwel::cli::test
