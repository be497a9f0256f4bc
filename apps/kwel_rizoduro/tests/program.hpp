// Running the built program against a fake broker on a Unix socket.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"

namespace kwel::cli::test {

using namespace std::chrono_literals;

using kwel::testing::FakeDaemon;
using kwel::testing::Json;
using kwel::testing::Reply;
using kwel::testing::RunOptions;
using kwel::testing::RunResult;

inline const std::string program = KWEL_RIZODURO_PROGRAM;

// What a run should show: the whole of both streams and the exit status.
struct Shown {
  std::string out;
  std::string err;
  int status = 0;
};

inline void expect_shown(const RunResult& result, const Shown& expected, const std::string& label) {
  EXPECT_FALSE(result.timed_out) << label;
  EXPECT_EQ(result.out, expected.out) << label;
  EXPECT_EQ(result.err, expected.err) << label;
  EXPECT_EQ(result.exit_code, expected.status) << label;
}

// A terminal turns each line feed the program writes into a carriage return and a line feed.
inline std::string as_on_terminal(std::string text) {
  for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.replace(at, 1, "\r\n");
  }
  return text;
}

// The chat on a terminal turns bracketed paste on while it reads a line, and off once the
// line is read.
inline const std::string kPasteOn = "\x1b[?2004h";
inline const std::string kPasteOff = "\x1b[?2004l";

// What --json printed: one line holding one JSON document, read back as a value.
inline Json printed_json(const std::string& out) {
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
  return Json::parse(out, nullptr, false);
}

inline std::vector<std::string> bodies(const FakeDaemon& daemon) {
  std::vector<std::string> result;
  for (const auto& request : daemon.requests()) result.push_back(request.body);
  return result;
}

inline std::string request(const std::string& method, std::uint64_t id,
                           const std::string& params = "{}") {
  return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + R"(,"id":)" +
         std::to_string(id) + "}";
}

// A chat message as a request carries it, and a broker's reply that says `content`.
inline std::string user(const std::string& text) {
  return R"({"content":)" + Json(text).dump() + R"(,"role":"user"})";
}
inline std::string assistant(const std::string& text) {
  return R"({"content":)" + Json(text).dump() + R"(,"role":"assistant"})";
}
inline Reply says(const std::string& content) {
  return Reply::result({{"content", content}});
}

// Types `line` into a chat on a terminal, once it reads its keys as a line editor does, and
// waits until the terminal shows `then`.
inline ::testing::AssertionResult type_line(kwel::testing::PtyProgram& chat,
                                            const std::string& line, const std::string& then) {
  using std::chrono::seconds;
  if (!chat.wait_for_key_reading(seconds(10))) {
    return ::testing::AssertionFailure() << "no line editor to type into: " << chat.output();
  }
  chat.write(line + "\r");
  if (then.empty() || chat.wait_for(then, seconds(10))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no '" << then << "' after '" << line << "': " << chat.output();
}

// A temporary directory with a fake broker listening in it.
class BrokerTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return kwel::testing::run_program(program, args, options);
  }
  // Runs with --socket naming the broker, given before the other arguments.
  RunResult run_on_broker(std::vector<std::string> args, const RunOptions& options = {}) const {
    args.insert(args.begin(), {"--socket", broker->socket_path()});
    return run(args, options);
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> broker = FakeDaemon::on_unix(dir.file("broker.sock"));
};

}  // namespace kwel::cli::test
