// Replies in Markdown through the built program: rendered on a terminal at its window's width,
// with colour or without as the environment says; into a pipe byte for byte as sent.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// Every element, and terminal control payloads (ESC, BEL) in a code block and a table cell.
const std::string kReply =
    "# Rendering\n\n"
    "Text with *emphasis*, **strong**, ~~struck~~ and `code`, wrapped at the width of the "
    "window.\n\n"
    "```sh\nprintf '\x1b]0;owned\x07' # kept as text\n```\n\n"
    "- one\n  - nested\n- [x] done\n\n"
    "1. first\n2. second\n\n"
    "> quoted\n\n"
    "| name | value |\n|:-----|------:|\n| a | 1 |\n| \x1b[2J\x1b]0;title\x07 | 22 |\n\n"
    "[docs](http://docs.example/) and <http://plain.example/>\n\n"
    "---\n";

// Each styled sequence starts with 0, which resets first, so a style never adds to the one before
// it.
const std::string kOff = "\x1b[0m";
const std::string kBold = "\x1b[0;1m";
const std::string kDim = "\x1b[0;2m";
// The column separator of a table, dimmed and reset again so that the cell after it starts without
// a style.
const std::string kBar = kDim + "\u2502" + kOff;
const std::string kRule = "\u2500";

// Needed for the box-drawing characters: they take several bytes in UTF-8, so the fill constructor
// of std::string, which repeats a single char, cannot build a rule.
std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// kReply on a terminal 40 columns wide, with colour.
const std::string kRendered =
    kBold + "# Rendering" + kOff + "\n\n" + "Text with \x1b[0;3memphasis" + kOff + ", " + kBold +
    "strong" + kOff + ", \x1b[0;9mstruck" + kOff + " and\n\x1b[0;36mcode" + kOff +
    ", wrapped at the width of the\nwindow.\n\n" + "  " + kDim + "sh" + kOff + "\n" +
    "\x1b[0;32mprintf '\\x1b]0;owned\\x07' # kept as text" + kOff + "\n\n" +
    "\u2022 one\n  \u25e6 nested\n\u2022 [x] done\n\n" + "1. first\n2. second\n\n" + kDim +
    "\u2502 " + kOff + "quoted\n\n" + " " + kBold + "name" + kOff + "                    " + kBar +
    " " + kBold + "value" + kOff + "\n" + kDim + repeated(kRule, 25) + "\u253c" +
    repeated(kRule, 7) + kOff + "\n" + " a                       " + kBar + "     1\n" +
    " \\x1b[2J\\x1b]0;title\\x07 " + kBar + "    22\n\n" + "\x1b[0;4mdocs" + kOff + " " + kDim +
    "(http://docs.example/)" + kOff + " and\n" + "\x1b[0;4mhttp://plain.example/" + kOff + "\n\n" +
    kDim + repeated(kRule, 40) + kOff + "\n";

// The text without the renderer's SGR sequences.
std::string without_colour(std::string text) {
  // The search goes on from the same position after an erase, because the text behind the sequence
  // has moved there; two sequences in a row are both found. It relies on an 'm' closing each
  // sequence, as SGR has it. Payload escapes do not match, since the renderer shows their ESC as
  // the text \x1b.
  for (auto at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at)) {
    text.erase(at, text.find('m', at) + 1 - at);
  }
  return text;
}

// Twenty words of four letters, and how they wrap: `per_line` words to a line.
const std::string kWords =
    "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr "
    "ssss tttt";
// Each word takes five bytes of kWords with its blank, so word i starts at 5 * i. The line breaks
// after every per_line words and after the last: wrapped(16) gives a line of sixteen words and one
// of four.
std::string wrapped(std::size_t per_line) {
  std::string out;
  for (std::size_t i = 0; i < 20; ++i) {
    out += kWords.substr(5 * i, 4);
    out += (i + 1) % per_line == 0 || i == 19 ? '\n' : ' ';
  }
  return out;
}

// One run of the program on a terminal. `columns` is the window's width, with 0 for a terminal
// that reports no size, and `shown` is written with plain line feeds.
struct ScreenCase {
  std::string name;
  std::vector<std::string> args;
  kwel::testing::Env env;
  unsigned short columns;
  std::string reply;
  std::string shown;
};

// Runs the built program on a pseudo-terminal, since it renders only when its output is a
// terminal. The cases cover what turns colour off and where the width comes from.
TEST_F(BrokerTest, AskRendersMarkdownOnATerminal) {
  // Dumping the reply as a JSON string gives the expected document with ESC and BEL already
  // escaped, so the --json case needs no second copy of the text.
  const std::string json_reply = R"({"content":)" + Json(kReply).dump() + "}";
  // The window's size comes before COLUMNS, and 80 is used when neither gives a number. A line of
  // n words needs 5n - 1 columns: 20 columns hold four words (19), 30 hold six (29) and 80 hold
  // sixteen (79). Colour sequences take no room: in kRendered the first line is 38 columns wide up
  // to "and", and "code," would bring it to 44, past 40.
  const ScreenCase cases[] = {
      {"colour",
       {"ask", "hi"},
       {{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}},
       40,
       kReply,
       kRendered},
      {"NO_COLOR empty keeps colour",
       {"ask", "hi"},
       {{"TERM", "xterm"}, {"NO_COLOR", ""}},
       40,
       kReply,
       kRendered},
      {"NO_COLOR",
       {"ask", "hi"},
       {{"TERM", "xterm"}, {"NO_COLOR", "1"}},
       40,
       kReply,
       without_colour(kRendered)},
      {"TERM=dumb",
       {"ask", "hi"},
       {{"TERM", "dumb"}, {"NO_COLOR", std::nullopt}},
       40,
       kReply,
       without_colour(kRendered)},
      {"the window's width", {"ask", "hi"}, {{"COLUMNS", "80"}}, 20, kWords, wrapped(4)},
      {"COLUMNS without a window size", {"ask", "hi"}, {{"COLUMNS", "30"}}, 0, kWords, wrapped(6)},
      {"80 columns without either", {"ask", "hi"}, {{"COLUMNS", "wide"}}, 0, kWords, wrapped(16)},
      {"--json renders nothing",
       {"--json", "ask", "hi"},
       {{"TERM", "xterm"}},
       40,
       kReply,
       // JSON escapes the control characters itself.
       json_reply + "\n"},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("ai.chat", Reply::result({{"content", c.reply}}));
    std::vector<std::string> args{"--socket", broker->socket_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    kwel::testing::PtyProgram ask(program, args, c.env, c.columns);
    // The output is compared once the program has ended, so the comparison sees all of it.
    EXPECT_EQ(ask.wait_exit(20s), 0) << c.name;
    EXPECT_EQ(ask.output(), as_on_terminal(c.shown)) << c.name;
  }
}

// An entity that stands for a character the terminal would act on, or one that changes what
// is read, stays as written wherever it is: a link whose address reverses its end does not
// show as ".../exe.jpg".
TEST_F(BrokerTest, EntitiesOfControlsStayAsWrittenOnATerminal) {
  // U+202E is written both in hexadecimal and as decimal 8238, and such entities stand in a
  // heading, a link address, a paragraph, a table and the language of a code block, because each
  // of these places must keep them.
  const std::string reply =
      "# T&#x202E;x\n\n[click](https://good.example/&#x202E;gpj.exe) a&#8238;b &#x2066;i&#x2069; "
      "z&#x200B;w\n\n| h&#x202e; | v |\n|---|---|\n| &#x1b;[2J | &#x2067; |\n\n"
      "```py&#x202E;\nx\n```\n";
  broker->reply("ai.chat", Reply::result({{"content", reply}}));
  // NO_COLOR keeps SGR sequences out of the output, so the expected text is only what a reader
  // sees.
  kwel::testing::PtyProgram ask(program, {"--socket", broker->socket_path(), "ask", "hi"},
                                {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, 80);
  EXPECT_EQ(ask.wait_exit(20s), 0);
  // Entities count at their written length. The line up to U+2069's entity is 72 columns wide, and
  // the last word with its blank would make 83, so it wraps at 80. The first column's widest cell
  // has 9 characters, which with a blank on each side gives the rule of 11.
  EXPECT_EQ(ask.output(),
            as_on_terminal("# T&#x202E;x\n\nclick (https://good.example/&#x202E;gpj.exe) "
                           "a&#8238;b &#x2066;i&#x2069;\nz&#x200B;w\n\n h&#x202e; \u2502 v\n" +
                           repeated(kRule, 11) + "\u253c" + repeated(kRule, 10) +
                           "\n &#x1b;[2J \u2502 &#x2067;\n\n  py&#x202E;\nx\n"));
}

// Code copies back from the terminal as it was sent: its lines, with the colours taken out,
// are the code, at the indentation of its container and none of its own, never wrapped.
TEST_F(BrokerTest, CodeOnATerminalIsTheCodeAsSent) {
  // Holds what a renderer might spoil: a line wider than the 30-column window, a tab, trailing
  // blanks, an empty line and an indented last line.
  const std::string code =
      "def f(x):\n    if x:\n        return [value for value in range(100) if value % 7]\n"
      "\treturn 2  \n\n    # the end";
  // The second block sits in a list item, so its lines come out behind the item's two columns,
  // with the tab of the cc line kept after them.
  broker->reply("ai.chat",
                Reply::result({{"content", "Here:\n\n```python\n" + code +
                                               "\n```\n\n- and\n\n"
                                               "  ```\n  make:\n  \tcc -o a a.c\n  ```\n"}}));
  kwel::testing::PtyProgram ask(program, {"--socket", broker->socket_path(), "ask", "hi"},
                                {{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}}, 30);
  EXPECT_EQ(ask.wait_exit(20s), 0);
  // Colour is on in this run, so the sequences are taken out before the lines are compared with
  // the code.
  EXPECT_EQ(without_colour(ask.output()),
            as_on_terminal("Here:\n\n  python\n" + code +
                           "\n\n\u2022 and\n\n  make:\n  \tcc -o a a.c\n"));
}

// Drives a whole chat session: waits for the prompt, sends one message, then quits and compares
// everything the terminal received.
TEST_F(BrokerTest, ChatRendersItsRepliesOnATerminal) {
  // The status in this reply is what the greeting shows as "server: ok".
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", Reply::result({{"content", "**Hi**, and:\n\n- one\n- two"}}));
  kwel::testing::PtyProgram chat(program, {"--socket", broker->socket_path(), "chat"},
                                 {{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}}, 40);
  ASSERT_TRUE(chat.wait_for("You: ", 10s)) << chat.output();
  // The awaited text has carriage returns because a terminal turns each line feed of the output
  // into both. It ends with the next prompt, so "quit" is typed only once the chat is ready for
  // it.
  ASSERT_TRUE(type_line(chat, "hi", "two\r\n\r\n" + kPasteOn + "You: "));
  ASSERT_TRUE(type_line(chat, "quit", ""));
  EXPECT_EQ(chat.wait_exit(10s), 0);
  // Bracketed paste is on only while a line is being read: it is switched on before each "You: "
  // and off after the line is entered. The rendered reply starts on its own line under
  // "Assistant:", unlike in a pipe.
  EXPECT_EQ(chat.output(),
            as_on_terminal("AI Broker CLI — Interactive Chat (server: ok)\n"
                           "Model: auto\nType 'quit' or 'exit' to end, or press "
                           "Ctrl-C.\n---\n\n" +
                           kPasteOn + "You: hi\n" + kPasteOff + "\nAssistant:\n" + kBold + "Hi" +
                           kOff + ", and:\n\n\u2022 one\n\u2022 two\n\n" + kPasteOn +
                           "You: quit\n" + kPasteOff + "Goodbye!\n"));
}

// Covers the other side of the terminal tests: the control bytes in kReply must also arrive
// unchanged.
TEST_F(BrokerTest, RepliesIntoAPipeStayAsSent) {
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", Reply::result({{"content", kReply}}));
  // TERM and COLUMNS are set to show that they have no effect on a pipe. The input has a single
  // line, so the chat meets the end of input at its second prompt and says goodbye without a
  // "quit".
  const RunOptions options{.env = {{"TERM", "xterm"}, {"COLUMNS", "40"}}, .stdin_data = "hi\n"};
  // ask adds one line feed of its own, so the output ends with two, the first being the last byte
  // of kReply.
  expect_shown(run_on_broker({"ask", "hi"}, options), {kReply + "\n", "", 0}, "ask");
  EXPECT_EQ(run_on_broker({"chat"}, options).out,
            "AI Broker CLI — Interactive Chat (server: ok)\nModel: auto\nType 'quit' or 'exit' to "
            "end, or press Ctrl-C.\n---\n\nYou: \nAssistant: " +
                kReply + "\n\nYou: \nGoodbye!\n");
}

}  // namespace
}  // namespace kwel::cli::test
