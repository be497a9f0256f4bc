// Text that a daemon sends, at every place the program prints it: under a real terminal no
// control sequence of it gets through and no name of it takes more than its line, while the
// words around it stay; into a pipe every byte goes as received. Replies are shown --raw
// here: rendered ones have tests of their own.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// Known terminal attacks and look-alike tricks, each with printable words around it, and how
// a terminal must show them.
struct Payload {
  std::string sent;
  std::string shown;           // in free text
  std::string shown_in_name;   // in a name, where it differs
  std::string shown_as_bytes;  // on a terminal that is not UTF-8, where it differs
};
const Payload kPayloads[] = {
    {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07", "", ""},            // OSC 0
    {"clip\x1b]52;c;b3duZWQ=\x07", "clip\\x1b]52;c;b3duZWQ=\\x07", "", ""},  // OSC 52
    {"\x1b]8;;http://evil.example/\x1b\\link\x1b]8;;\x1b\\",                 // OSC 8
     "\\x1b]8;;http://evil.example/\\x1b\\link\\x1b]8;;\\x1b\\", "", ""},
    {"wipe\x1b[2J\x1b[H", "wipe\\x1b[2J\\x1b[H", "", ""},                 // CSI 2J, H
    {"ask\x1b[6n", "ask\\x1b[6n", "", ""},                                // CSI 6n
    {"dcs\x1bP+q544e\x1b\\", "dcs\\x1bP+q544e\\x1b\\", "", ""},           // DCS
    {"csi\u009b2J", "csi\\u009b2J", "", "csi\\xc2\\x9b2J"},               // 8-bit CSI
    {"bell\x07", "bell\\x07", "", ""},                                    // BEL
    {"real\rfake", "real\\x0dfake", "", ""},                              // bare CR
    {"back\x08\x08\x08", "back\\x08\\x08\\x08", "", ""},                  // backspace
    {"next\n  - forged", "next\n  - forged", "next\\x0a  - forged", ""},  // a line of its own
    {"crlf\r\nline", "crlf\r\nline", "crlf\\x0d\\x0aline", ""},
    {"tab\there", "tab\there", "tab\\x09here", ""},
    {"rtl\u202eexe.txt\u202c", "rtl\\u202eexe.txt\\u202c", "",  // RLO, PDF
     "rtl\\xe2\\x80\\xaeexe.txt\\xe2\\x80\\xac"},
    {"iso\u2067late\u2069", "iso\\u2067late\\u2069", "",  // RLI, PDI
     "iso\\xe2\\x81\\xa7late\\xe2\\x81\\xa9"},
    {"mark\u200e\u200f\u061c", "mark\u200e\u200f\u061c",
     "mark\\u200e\\u200f\\u061c",  // LRM, RLM, ALM
     "mark\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
    {"zero\u200b\u200c\u200dwidth\ufeff", "zero\u200b\u200c\u200dwidth\ufeff",
     "zero\\u200b\\u200c\\u200dwidth\\ufeff",
     "zero\\xe2\\x80\\x8b\\xe2\\x80\\x8c\\xe2\\x80\\x8dwidth\\xef\\xbb\\xbf"},
    {"sep\u2028\u2029", "sep\u2028\u2029", "sep\\u2028\\u2029",
     "sep\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
    {"join\u2060\u2064", "join\u2060\u2064", "join\\u2060\\u2064",
     "join\\xe2\\x81\\xa0\\xe2\\x81\\xa4"},
};

// Every payload in one text, as a terminal shows it in a name or in free text.
std::string joined(bool in_name, bool as_bytes) {
  std::string out;
  for (const auto& payload : kPayloads) {
    if (!out.empty()) out += ' ';
    if (as_bytes && !payload.shown_as_bytes.empty()) {
      out += payload.shown_as_bytes;
    } else {
      out += in_name && !payload.shown_in_name.empty() ? payload.shown_in_name : payload.shown;
    }
  }
  return out;
}

// Every payload in one text, as the daemons send it.
const std::string kSent = [] {
  std::string sent;
  for (const auto& payload : kPayloads) sent += (sent.empty() ? "" : " ") + payload.sent;
  return sent;
}();

// How one output shows the daemon's text.
// An error text has a line to itself, so it shows as a name does.
struct View {
  std::string name;    // in a name, and in an error text
  std::string text;    // in free text
  std::string data;    // kSent as a JSON document's string
  std::string quoted;  // kSent as the JSON data in an error text
};

// JSON escapes every C0 control already; the C1 control and the bidirectional controls are
// left for a terminal to escape.
const std::string kJsonOnUtf8 = [] {
  std::string data = Json(kSent).dump();
  const std::pair<std::string, std::string> escapes[] = {{"\u009b", "\\u009b"},
                                                         {"\u202e", "\\u202e"},
                                                         {"\u202c", "\\u202c"},
                                                         {"\u2067", "\\u2067"},
                                                         {"\u2069", "\\u2069"}};
  for (const auto& [raw, escaped] : escapes) data.replace(data.find(raw), raw.size(), escaped);
  return data;
}();
// In an error text every character that the daemon's text holds beyond ASCII is one that a
// name escapes.
const std::string kJsonInErrorText = [] {
  const std::string data = Json(kSent).dump();
  std::string out;
  for (std::size_t i = 0; i < data.size();) {
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x80) {
      out += data[i++];
      continue;
    }
    const std::size_t length = lead >= 0xE0 ? 3 : 2;
    std::uint32_t c = lead & (length == 3 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (data[i + k] & 0x3F);
    constexpr char kHex[] = "0123456789abcdef";
    out += {'\\',         'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF],
            kHex[c & 0xF]};
    i += length;
  }
  return out;
}();

// Where the terminal is not UTF-8, every byte from 0x80 on.
std::string as_hex_bytes(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    constexpr char kHex[] = "0123456789abcdef";
    out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
  }
  return out;
}

const View kOnTerminal{joined(true, false), joined(false, false), kJsonOnUtf8, kJsonInErrorText};
const View kOnBytesTerminal{joined(true, true), joined(false, true),
                            Json(kSent).dump(-1, ' ', true), as_hex_bytes(Json(kSent).dump())};
const View kIntoPipe{kSent, kSent, Json(kSent).dump(), Json(kSent).dump()};

enum class To { out, err, typed };  // typed: a line the user types, which a terminal echoes
struct Piece {
  To to;
  std::string text;
};
using Pieces = std::vector<Piece>;

struct Place {
  std::string name;
  std::vector<std::string> args;
  std::function<void(FakeDaemon&)> script;
  std::function<Pieces(const View&)> shown;
  int status;
};

const Place kPlaces[] = {
    {"health",
     {"health"},
     [](FakeDaemon& d) {
       d.reply("health", Reply::result({{"status", kSent}}));
       d.reply("mcp.health",
               Reply::result({{"status", kSent}, {"server_count", 1}, {"tool_count", 2}}));
       d.reply("metrics.get", Reply::error(-32000, kSent));
     },
     [](const View& v) {
       return Pieces{{To::out, "Server status: " + v.name + "\nMCP status: " + v.name +
                                   " (1 servers, 2 tools)\nMetrics: not available (RPC error "
                                   "-32000: " +
                                   v.name + ")\n"}};
     },
     0},
    {"models",
     {"models"},
     [](FakeDaemon& d) {
       d.reply("models.list",
               Reply::result(
                   {{"models", {{{"id", kSent}, {"display_name", kSent}, {"tier", kSent}}}}}));
     },
     [](const View& v) {
       return Pieces{{To::out, "Available Models:\n---\n  - " + v.name + " (" + v.name + ") [" +
                                   v.name + "]\n"}};
     },
     0},
    {"tools",
     {"tools"},
     [](FakeDaemon& d) {
       d.reply("mcp.list_tools",
               Reply::result(
                   {{"tools", {{{"name", kSent}, {"server", kSent}, {"description", kSent}}}}}));
     },
     [](const View& v) {
       return Pieces{{To::out, "Available MCP Tools:\n---\n  - " + v.name + " (" + v.name +
                                   ")\n    " + v.text + "\n"}};
     },
     0},
    {"chat turns",
     {"chat", "--raw"},
     [](FakeDaemon& d) {
       d.reply("health", Reply::result({{"status", kSent}}));
       d.reply_sequence("ai.chat",
                        {Reply::result({{"content", kSent}}), Reply::error(-32000, kSent)});
     },
     [](const View& v) {
       return Pieces{{To::out, "AI Broker CLI — Interactive Chat (server: " + v.name +
                                   ")\nModel: auto\nType 'quit' or 'exit' to end, or press "
                                   "Ctrl-C.\n---\n\nYou: "},
                     {To::typed, "hi\n"},
                     {To::out, "\nAssistant: " + v.text + "\n\nYou: "},
                     {To::typed, "again\n"},
                     {To::err, "\nError: RPC error -32000: " + v.name + "\n"},
                     {To::out, "\nYou: "},
                     {To::typed, "quit\n"},
                     {To::out, "Goodbye!\n"}};
     },
     0},
    {"one-shot prompt",
     {"ask", "--raw", "hi"},
     [](FakeDaemon& d) { d.reply("ai.chat", Reply::result({{"content", kSent}})); },
     [](const View& v) { return Pieces{{To::out, v.text + "\n"}}; },
     0},
    {"service status",
     {"status"},
     [](FakeDaemon& d) { d.reply("service.status", Reply::result({{"state", kSent}})); },
     [](const View& v) { return Pieces{{To::out, "kwel_rizoduro: " + v.name + "\n"}}; },
     3},
    {"JSON document",
     {"--json", "models"},
     [](FakeDaemon& d) { d.reply("models.list", Reply::result({{"models", {{{"id", kSent}}}}})); },
     [](const View& v) { return Pieces{{To::out, R"({"models":[{"id":)" + v.data + "}]}\n"}}; },
     0},
    {"error line of a listing",
     {"tools"},
     [](FakeDaemon& d) { d.reply("mcp.list_tools", Reply::error(-32000, kSent, Json(kSent))); },
     [](const View& v) {
       return Pieces{
           {To::err, "Error: RPC error -32000: " + v.name + " (data: " + v.quoted + ")\n"}};
     },
     1},
    {"error line of a start",
     {"--start"},
     [](FakeDaemon& d) { d.reply("action.set", Reply::body(kSent, 500)); },
     [](const View& v) {
       return Pieces{{To::err,
                      "Error: action_set failed for kwel_rizoduro_server: Transport error: HTTP "
                      "500 Internal Server Error from /rpc: " +
                          v.name + "\n"}};
     },
     1},
};

class TerminalOutputTest : public ::testing::Test {
 protected:
  std::vector<std::string> args(const Place& place) const {
    std::vector<std::string> args{"--socket", daemon->socket_path()};
    args.insert(args.end(), place.args.begin(), place.args.end());
    return args;
  }
  // One daemon plays the broker and the supervisor; `locale` is the terminal's.
  kwel::testing::Env env(const std::string& locale = "C.UTF-8") const {
    return {{"KWEL_PROC_SOCKET", daemon->socket_path()}, {"TERM", "dumb"}, {"LC_ALL", locale}};
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> daemon;
};

// A terminal whose locale is not UTF-8 ("C") gets nothing but ASCII from the daemons.
TEST_F(TerminalOutputTest, ATerminalGetsEveryControlSequenceInert) {
  const std::pair<std::string, const View*> terminals[] = {{"C.UTF-8", &kOnTerminal},
                                                           {"C", &kOnBytesTerminal}};
  for (const auto& [locale, view] : terminals) {
    for (const auto& place : kPlaces) {
      const std::string label = place.name + " in locale " + locale;
      daemon = FakeDaemon::on_unix(dir.file("daemon.sock"));
      place.script(*daemon);
      // Wide enough that no reply wraps.
      kwel::testing::PtyProgram run(program, args(place), env(locale), 1000);
      std::string expected;
      for (const auto& piece : place.shown(*view)) {
        if (piece.to == To::typed) {
          ASSERT_TRUE(run.wait_for(expected, 10s)) << label << run.output();
          ASSERT_TRUE(run.wait_for_key_reading(10s)) << label;
          run.write(piece.text.substr(0, piece.text.size() - 1) + "\r");
        }
        expected += as_on_terminal(piece.text);
      }
      EXPECT_EQ(run.wait_exit(20s), place.status) << label;
      EXPECT_EQ(run.output(), expected) << label;
    }
  }
}

TEST_F(TerminalOutputTest, APipeGetsEveryByteAsSent) {
  for (const auto& place : kPlaces) {
    daemon = FakeDaemon::on_unix(dir.file("daemon.sock"));
    place.script(*daemon);
    RunOptions options{.env = env()};
    Shown shown{"", "", place.status};
    for (const auto& piece : place.shown(kIntoPipe)) {
      if (piece.to == To::typed) options.stdin_data += piece.text;
      if (piece.to == To::out) shown.out += piece.text;
      if (piece.to == To::err) shown.err += piece.text;
    }
    expect_shown(kwel::testing::run_program(program, args(place), options), shown, place.name);
  }
}

}  // namespace
}  // namespace kwel::cli::test
