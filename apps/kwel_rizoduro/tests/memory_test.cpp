// Peak memory of the built program on replies of the shapes that cost most as a tree of
// values or as records: many small values, empty objects, nesting as deep as the reader
// allows, and long lists of entries, empty or with long strings. It stays within four times
// the reply and a fixed 40 MB, with --json and without, for a value that the program keeps
// but does not show, for the listings, and however the reply is put.
#include <cctype>
#include <ostream>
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

// A reply: the body around the shape's units, the commands that read it and how they end.
struct Body {
  std::string name;
  std::string head, tail;
  std::vector<std::vector<std::string>> commands;
  int status = 0;
  std::vector<Shape> shapes;  // none: the shapes of values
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

// Replies of each shape under the commands that read them; each is a test of its own, so that
// the runs, some seconds each, share the cores.
std::vector<Body> replies() {
  const std::vector<Shape> entries = {{"empty entries", "{}"}, {"long strings", long_entry()}};
  const std::vector<std::vector<std::string>> asks = {{"ask", "hi"}, {"--json", "ask", "hi"}};
  const std::string result = R"({"jsonrpc":"2.0","id":1,"result":)";
  return {
      {"usage holds them", result + R"({"content":"hi","usage":{"a":[)", "]}}}", asks},
      // Replies that a tree of values once read: a key given twice, the array form of the
      // record and of the envelope, an error's data.
      {"a key given twice", result + R"({"content":"a","content":"hi","usage":{"a":[)", "]}}}",
       asks},
      {"the record as an array", result + R"([null,"hi",null,null,null,null,null,null,null,{"a":[)",
       "]},null]}", asks},
      {"the envelope as an array", R"(["2.0",{"content":"hi","usage":{"a":[)", "]}},null,1]", asks},
      {"an error's data", R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m","data":[)",
       "]}}", asks, 1},
      // Replies refused for their form, found only at their end, or for a result that is not
      // the record.
      {"a reply cut short", result + R"({"content":"hi","usage":{"a":[)", "]}}", asks, 1},
      {"the result given twice", result + R"({"content":"hi","usage":{"a":[)",
       R"(]}},"result":{}})", asks, 1},
      {"content not a string", result + R"({"content":5,"usage":{"a":[)", "]}}}", asks, 1},
      {"an unknown key", result + R"({"models":[],"unknown":[)", "]}}", {{"--json", "models"}}},
      // Listings, in both forms: the check keeps no entry, the report reads one at a time.
      {"models", result + R"({"models":[)", "]}}", {{"models"}, {"--json", "models"}}, 0, entries},
      {"tools", result + R"({"tools":[)", "]}}", {{"tools"}, {"--json", "tools"}}, 0, entries},
  };
}

// The shapes of values, for the replies that name none of their own.
const std::vector<Shape> kValues = {
    {"small values", "0"}, {"empty objects", "{}"}, {"deep", kDeep}};

void PrintTo(const Body& body, std::ostream* out) {
  *out << body.name;
}

class PeakMemoryTest : public BrokerTest, public ::testing::WithParamInterface<Body> {};

TEST_P(PeakMemoryTest, FollowsTheReply) {
#ifdef KWEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the program's";
#endif
  const Body& reply = GetParam();
  for (const auto& shape : reply.shapes.empty() ? kValues : reply.shapes) {
    const std::string body = filled(shape.unit, reply.head, reply.tail);
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->handler([&](const auto&) { return Reply::body(body); });
    for (const auto& command : reply.commands) {
      std::vector<std::string> args = {program, "--socket", broker->socket_path()};
      args.insert(args.end(), command.begin(), command.end());
      const RunResult run = kwel::testing::run_program(KWEL_PEAK_RSS, args);
      std::string label = reply.name + ", " + shape.name + ":";
      for (const auto& arg : command) label += " " + arg;
      ASSERT_EQ(run.exit_code, reply.status) << label << ": " << run.err;
      const std::size_t peak = std::stoul(run.out) * 1024;
      EXPECT_LE(peak, 4 * body.size() + (40u << 20)) << label << ": " << (peak >> 20) << " MB";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, PeakMemoryTest, ::testing::ValuesIn(replies()),
                         [](const ::testing::TestParamInfo<Body>& param) {
                           std::string name;
                           for (const char c : param.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace kwel::cli::test
