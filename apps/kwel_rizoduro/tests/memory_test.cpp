// Peak memory of the built program on replies of the shapes that cost most as a tree of
// values or as records: many small values, empty objects, nesting as deep as the reader
// allows, and long lists of entries, empty or with long strings. It stays within four times
// the reply and a fixed 40 MB, with --json and without, for a value that the program keeps
// but does not show, and for the listings.
#include <string>
#include <string_view>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

constexpr std::size_t kReplySize = 8u << 20;

// `unit` repeated, comma-separated, between `head` and `tail`, to about kReplySize bytes.
std::string filled(std::string_view unit, std::string_view head, std::string_view tail) {
  std::string text(head);
  text.reserve(kReplySize + unit.size() + tail.size());
  text += unit;
  while (text.size() < kReplySize) {
    text += ',';
    text += unit;
  }
  return text + std::string(tail);
}

// Arrays 500 deep: with the envelope, the result, its object and its array, as deep as the
// reader allows, give or take a few levels.
const std::string kDeep = std::string(500, '[') + "0" + std::string(500, ']');

struct Shape {
  std::string name;
  std::string unit;
};

struct Command {
  std::vector<std::string> args;
  std::string head, tail;  // the result around the shape's units
};

// Entries whose names and descriptions are long, as either listing reads them.
std::string long_entry() {
  const std::string text = '"' + std::string(64u << 10, 'x') + '"';
  std::string entry;
  for (const char* key : {"id", "display_name", "tier", "name", "server", "description"}) {
    entry += (entry.empty() ? "{\"" : ",\"") + std::string(key) + "\":" + text;
  }
  return entry + "}";
}

// Replies of these shapes, each under each of these commands.
struct Round {
  std::vector<Shape> shapes;
  std::vector<Command> commands;
};

TEST_F(BrokerTest, PeakMemoryFollowsTheReply) {
#ifdef KWEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the program's";
#endif
  const Round rounds[] = {
      // Values kept or printed but never shown one by one.
      {{{"small values", "0"}, {"empty objects", "{}"}, {"deep", kDeep}},
       {{{"--json", "ask", "hi"}, R"({"content":"hi","usage":{"a":[)", "]}}"},
        {{"ask", "hi"}, R"({"content":"hi","usage":{"a":[)", "]}}"},
        {{"--json", "models"}, R"({"models":[],"unknown":[)", "]}"}}},
      // Listings, in both forms: the check keeps no entry, the report reads one at a time.
      {{{"empty entries", "{}"}, {"long strings", long_entry()}},
       {{{"models"}, R"({"models":[)", "]}"},
        {{"--json", "models"}, R"({"models":[)", "]}"},
        {{"tools"}, R"({"tools":[)", "]}"},
        {{"--json", "tools"}, R"({"tools":[)", "]}"}}},
  };
  for (const auto& round : rounds) {
    for (const auto& command : round.commands) {
      for (const auto& shape : round.shapes) {
        const std::string body = R"({"jsonrpc":"2.0","id":1,"result":)" +
                                 filled(shape.unit, command.head, command.tail) + "}";
        broker = FakeDaemon::on_unix(dir.file("broker.sock"));
        broker->handler([&](const auto&) { return Reply::body(body); });
        std::vector<std::string> args = {program, "--socket", broker->socket_path()};
        args.insert(args.end(), command.args.begin(), command.args.end());
        const RunResult run = kwel::testing::run_program(KWEL_PEAK_RSS, args);
        std::string label = shape.name + ":";
        for (const auto& arg : command.args) label += " " + arg;
        ASSERT_EQ(run.exit_code, 0) << label << ": " << run.err;
        const std::size_t peak = std::stoul(run.out) * 1024;
        EXPECT_LE(peak, 4 * body.size() + (40u << 20)) << label << ": " << (peak >> 20) << " MB";
      }
    }
  }
}

}  // namespace
}  // namespace kwel::cli::test
