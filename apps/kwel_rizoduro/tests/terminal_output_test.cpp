// Text that a daemon sends, at every place the program prints it: under a real terminal no
// control sequence of it gets through, while the words around it do; into a pipe every byte
// goes as received.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

using namespace std::chrono_literals;

// Known terminal attacks, each with printable words around it, and how a terminal must
// show them.
struct Payload {
  std::string sent;
  std::string shown;          // in free text
  std::string shown_in_name;  // in a name, where it differs
};
const Payload kPayloads[] = {
    {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07", ""},            // OSC 0
    {"clip\x1b]52;c;b3duZWQ=\x07", "clip\\x1b]52;c;b3duZWQ=\\x07", ""},  // OSC 52
    {"\x1b]8;;http://evil.example/\x1b\\link\x1b]8;;\x1b\\",             // OSC 8
     "\\x1b]8;;http://evil.example/\\x1b\\link\\x1b]8;;\\x1b\\", ""},
    {"wipe\x1b[2J\x1b[H", "wipe\\x1b[2J\\x1b[H", ""},               // CSI 2J, H
    {"ask\x1b[6n", "ask\\x1b[6n", ""},                              // CSI 6n
    {"dcs\x1bP+q544e\x1b\\", "dcs\\x1bP+q544e\\x1b\\", ""},         // DCS
    {"csi\u009b2J", "csi\\u009b2J", ""},                            // 8-bit CSI
    {"bell\x07", "bell\\x07", ""},                                  // BEL
    {"real\rfake", "real\\x0dfake", ""},                            // bare CR
    {"back\x08\x08\x08", "back\\x08\\x08\\x08", ""},                // backspace
    {"rtl\u202eexe.txt", "rtl\u202eexe.txt", "rtl\\u202eexe.txt"},  // RLO
};

std::string joined(std::string Payload::* form, bool in_name = false) {
  std::string out;
  for (const auto& payload : kPayloads) {
    if (!out.empty()) out += ' ';
    const std::string& shown = payload.*form;
    out += in_name && !payload.shown_in_name.empty() ? payload.shown_in_name : shown;
  }
  return out;
}

// Every payload in one text, as the daemons send it.
const std::string kSent = joined(&Payload::sent);

// How one output shows the daemon's text.
struct View {
  std::string name;  // in a name
  std::string text;  // in free text
  std::string data;  // kSent as the JSON data of an error
  // What comes before a chat's reply: on a terminal a rendered reply (kSent has no Markdown in
  // it, so it reads the same) starts on a line of its own.
  std::string assistant;
};

// JSON escapes every C0 control already; only the 8-bit CSI gets through to be shown.
const View kOnTerminal{joined(&Payload::shown, true), joined(&Payload::shown),
                       [] {
                         std::string data = Json(kSent).dump();
                         data.replace(data.find("\u009b"), 2, "\\u009b");
                         return data;
                       }(),
                       "\nAssistant:\n"};
const View kIntoPipe{kSent, kSent, Json(kSent).dump(), "\nAssistant: "};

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
                                   v.text + ")\n"}};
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
       return Pieces{{To::out, "Available Models:\n---\n  - " + v.name + " (" + v.text + ") [" +
                                   v.text + "]\n"}};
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
     {"chat"},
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
                     {To::out, v.assistant + v.text + "\n\nYou: "},
                     {To::typed, "again\n"},
                     {To::err, "\nError: RPC error -32000: " + v.text + "\n"},
                     {To::out, "\nYou: "},
                     {To::typed, "quit\n"},
                     {To::out, "Goodbye!\n"}};
     },
     0},
    {"one-shot prompt",
     {"ask", "hi"},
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
       return Pieces{{To::err, "Error: RPC error -32000: " + v.text + " (data: " + v.data + ")\n"}};
     },
     1},
    {"error line of a start",
     {"--start"},
     [](FakeDaemon& d) { d.reply("action.set", Reply::body(kSent, 500)); },
     [](const View& v) {
       return Pieces{{To::err,
                      "Error: action_set failed for kwel_rizoduro_server: Transport error: HTTP "
                      "500 Internal Server Error from /rpc: " +
                          v.text + "\n"}};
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
  // One daemon plays the broker and the supervisor.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"KWEL_PROC_SOCKET", daemon->socket_path()}, {"TERM", "dumb"}};
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> daemon;
};

TEST_F(TerminalOutputTest, ATerminalGetsEveryControlSequenceInert) {
  for (const auto& place : kPlaces) {
    daemon = FakeDaemon::on_unix(dir.file("daemon.sock"));
    place.script(*daemon);
    // Wide enough that no reply wraps.
    kwel::testing::PtyProgram run(program, args(place), env(), 1000);
    std::string expected;
    for (const auto& piece : place.shown(kOnTerminal)) {
      if (piece.to == To::typed) {
        ASSERT_TRUE(run.wait_for(expected, 10s)) << place.name << run.output();
        ASSERT_TRUE(run.wait_for_key_reading(10s)) << place.name;
        run.write(piece.text.substr(0, piece.text.size() - 1) + "\r");
      }
      expected += as_on_terminal(piece.text);
    }
    EXPECT_EQ(run.wait_exit(20s), place.status) << place.name;
    EXPECT_EQ(run.output(), expected) << place.name;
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
