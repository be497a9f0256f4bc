/*
 * Runs the chat command as a real process against a fake broker and compares what it shows, how it
 * exits and which requests reach the broker. Piped tests give all input at once, while terminal
 * tests type into a pseudo-terminal and wait for the prompt before sending more keys. Request ids
 * rise from 1 within a run and the health call comes first, so the first turn has id 2. Tests that
 * loop over cases put a new broker on the socket path each time, which keeps one case's requests
 * and replies out of the next.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// Expected start of a session whose health reply has status ok. It has bare newlines, as piped
// output does; a terminal shows a carriage return before each, so the terminal tests spell theirs
// out.
const std::string banner =
    "AI Broker CLI — Interactive Chat (server: ok)\n"
    "Model: auto\n"
    "Type 'quit' or 'exit' to end, or press Ctrl-C.\n"
    "---\n";

// Takes messages as encoded objects already joined with commas, and adds the brackets itself. The
// result is compared as text, so the order of the keys matters: model, then messages.
std::string chat_request(std::uint64_t id, const std::string& messages,
                         const std::string& model = "auto") {
  return request("ai.chat", id, R"({"model":")" + model + R"(","messages":[)" + messages + "]}");
}

// One scripted session. The replies are given out in turn, one for each ai.chat call, and
// chat_requests leaves out the health call because the loop adds it.
struct ChatCase {
  std::string name;
  std::string typed;
  std::vector<Reply> replies;
  Shown shown;
  std::vector<std::string> chat_requests;
};

// The broker is sent the conversation anew with each turn, so the third request carries both
// earlier questions and their replies. After a failed turn the question stays without a reply: in
// the second case "two" is followed directly by "three".
TEST_F(BrokerTest, ChatResendsTheWholeHistory) {
  // In the blank-lines case the first two lines only bring the prompt back. "Quit" with a capital
  // is a message, an empty result becomes "[no response]" both on screen and in the history, and "
  // hello " is sent as "hello". The last command is found although a U+3000 and a U+00A0 space
  // surround it. At the end of input a newline precedes "Goodbye!", which it does not after a
  // typed quit.
  const ChatCase cases[] = {
      {"three successful turns",
       "one\ntwo\nthree\nquit\n",
       {says("r1"), says("r2"), says("r3")},
       {banner + "\nYou: \nAssistant: r1\n\nYou: \nAssistant: r2\n\nYou: \nAssistant: r3\n\nYou: "
                 "Goodbye!\n",
        "", 0},
       {chat_request(2, user("one")),
        chat_request(3, user("one") + "," + assistant("r1") + "," + user("two")),
        chat_request(4, user("one") + "," + assistant("r1") + "," + user("two") + "," +
                            assistant("r2") + "," + user("three"))}},
      {"a failed turn keeps its message",
       "one\ntwo\nthree\nexit\n",
       {says("r1"), Reply::error(-32000, "busy"), says("r3")},
       {banner + "\nYou: \nAssistant: r1\n\nYou: \nYou: \nAssistant: r3\n\nYou: Goodbye!\n",
        "\nError: RPC error -32000: busy\n", 0},
       {chat_request(2, user("one")),
        chat_request(3, user("one") + "," + assistant("r1") + "," + user("two")),
        chat_request(
            4, user("one") + "," + assistant("r1") + "," + user("two") + "," + user("three"))}},
      {"blank lines, placeholder reply, trimmed quit",
       "\n  \t \r\nQuit\n  hello \n\xE3\x80\x80quit\xC2\xA0\nnever sent\n",
       {Reply::result(Json::object()), says("x")},
       {banner + "\nYou: \nYou: \nYou: \nAssistant: [no response]\n\nYou: \nAssistant: x\n\nYou: "
                 "Goodbye!\n",
        "", 0},
       {chat_request(2, user("Quit")),
        chat_request(3, user("Quit") + "," + assistant("[no response]") + "," + user("hello"))}},
      {"end of input ends the session",
       "hi",
       {says("yo")},
       {banner + "\nYou: \nAssistant: yo\n\nYou: \nGoodbye!\n", "", 0},
       {chat_request(2, user("hi"))}},
      {"a line that is not UTF-8 ends the session with an error",
       "hi\nbad \xff line\nnever sent\n",
       {says("yo")},
       {banner + "\nYou: \nAssistant: yo\n\nYou: ",
        "Error: Failed to read standard input: the line is not valid UTF-8\n", 1},
       {chat_request(2, user("hi"))}},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("health", Reply::result({{"status", "ok"}}));
    broker->reply_sequence("ai.chat", c.replies);
    expect_shown(run_on_broker({"chat"}, {.stdin_data = c.typed}), c.shown, c.name);
    auto expected = c.chat_requests;
    // Every case must begin with exactly one health call, so a session that skipped or repeated it
    // would fail here.
    expected.insert(expected.begin(), request("health", 1));
    EXPECT_EQ(bodies(*broker), expected) << c.name;
  }
}

TEST_F(BrokerTest, ChatModelGivenAfterTheSubcommandWins) {
  struct Case {
    std::vector<std::string> args;
    std::string model;
  };
  // A model given before the subcommand counts only if none follows it; with neither, the request
  // says auto.
  const Case cases[] = {
      {{"chat"}, "auto"},
      {{"-m", "a", "chat"}, "a"},
      {{"chat", "-m", "b"}, "b"},
      {{"--model", "a", "chat", "--model", "b"}, "b"},
      {{"-m", "a", "chat", "-m", "b"}, "b"},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    // Without a status in the health reply the chat still starts, and its banner says "server:
    // unknown".
    broker->reply("health", Reply::result(Json::object()));
    broker->reply("ai.chat", says("ok"));
    const std::string label = "model " + c.model;
    expect_shown(run_on_broker(c.args, {.stdin_data = "hi\nquit\n"}),
                 {"AI Broker CLI — Interactive Chat (server: unknown)\nModel: " + c.model +
                      "\nType 'quit' or 'exit' to end, or press Ctrl-C.\n---\n"
                      "\nYou: \nAssistant: ok\n\nYou: Goodbye!\n",
                  "", 0},
                 label);
    EXPECT_EQ(bodies(*broker), (std::vector<std::string>{request("health", 1),
                                                         chat_request(2, user("hi"), c.model)}))
        << label;
  }
}

// The fields given with -s and -o go with every turn; -u follows each reply with its line.
TEST_F(BrokerTest, ChatSendsTheFieldsWithEveryTurnAndShowsUsage) {
  broker->reply("health", Reply::result({{"status", "ok"}}));
  // One reply with usage, one failure and one without usage. On standard error these give the
  // usage line, the error alone, and "no usage reported".
  broker->reply_sequence(
      "ai.chat",
      {Reply::result({{"content", "r1"}, {"model", "m1"}, {"usage", {{"prompt_tokens", 2}}}}),
       Reply::error(-32000, "busy"), says("r3")});
  expect_shown(
      run_on_broker({"chat", "-u", "-s", "Be brief.", "-o", "seed", "7"},
                    {.stdin_data = "one\ntwo\nthree\nquit\n"}),
      {banner + "\nYou: \nAssistant: r1\n\nYou: \nYou: \nAssistant: r3\n\nYou: Goodbye!\n",
       "model m1, 2 prompt tokens\n\nError: RPC error -32000: busy\nno usage reported\n", 0},
      "two replies and a failed turn");
  // The extra fields follow the messages, and the option's value 7 is sent as a JSON number, not
  // as a string.
  const std::string fields = R"(,"system":"Be brief.","seed":7)";
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{
                request("health", 1),
                request("ai.chat", 2,
                        R"({"model":"auto","messages":[)" + user("one") + "]" + fields + "}"),
                request("ai.chat", 3,
                        R"({"model":"auto","messages":[)" + user("one") + "," + assistant("r1") +
                            "," + user("two") + "]" + fields + "}"),
                request("ai.chat", 4,
                        R"({"model":"auto","messages":[)" + user("one") + "," + assistant("r1") +
                            "," + user("two") + "," + user("three") + "]" + fields + "}")}));
}

// The health call comes before the banner: when it fails nothing goes to standard output, the
// waiting line is not sent and the status is 1.
TEST_F(BrokerTest, ChatDoesNotStartWithoutHealth) {
  broker->reply("health", Reply::error(-32603, "down"));
  expect_shown(run_on_broker({"chat"}, {.stdin_data = "hi\n"}),
               {"", "Error: RPC error -32603: down\n", 1}, "health fails");
  EXPECT_EQ(bodies(*broker), std::vector<std::string>{request("health", 1)});
}

TEST_F(BrokerTest, ChatOnATerminalEndsAtOnceOnCtrlC) {
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", says("hi there"));
  kwel::testing::PtyProgram chat(program, {"--socket", broker->socket_path(), "chat"},
                                 {{"TERM", "xterm"}});
  ASSERT_TRUE(chat.wait_for("---\r\n\r\n" + kPasteOn + "You: ", 10s)) << chat.output();
  ASSERT_TRUE(type_line(chat, "hello", "Assistant:\r\nhi there\r\n\r\n" + kPasteOn + "You: "));
  // A visible prompt does not prove that the editor is reading yet, so the test waits for that
  // before it sends the Ctrl-C byte.
  ASSERT_TRUE(chat.wait_for_key_reading(10s));
  chat.write("\x03");
  // Signal 2 is SIGINT, so the expected status is 130. The full output below also shows that no
  // "Goodbye!" is printed and that paste mode is switched off last.
  EXPECT_EQ(chat.wait_exit(10s), 128 + 2) << chat.output();
  EXPECT_EQ(chat.output(),
            "AI Broker CLI — Interactive Chat (server: ok)\r\nModel: auto\r\n"
            "Type 'quit' or 'exit' to end, or press Ctrl-C.\r\n---\r\n"
            "\r\n" +
                kPasteOn + "You: hello\r\n" + kPasteOff + "\r\nAssistant:\r\nhi there\r\n\r\n" +
                kPasteOn + "You: " + kPasteOff);
}

// The line editor: earlier lines come back with the arrow keys or a search, can be edited,
// and what is sent is the edited line.
TEST_F(BrokerTest, ChatOnATerminalEditsAndRecallsLines) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;  // typed one after another after "first\r" and "second\r"
    std::string sent;
  };
  // After "first" and "second", three presses of up stop at "first", the oldest line, and down
  // returns to "second". In the last case x, two lefts and y give "yx"; the first backspace
  // removes the y, the second finds nothing before the cursor, and z makes "zx".
  const Case cases[] = {
      {"arrow up recalls the last line", {"\x1b[A\r"}, "second"},
      {"arrow up twice, then down", {"\x1b[A\x1b[A\x1b[A\x1b[B\r"}, "second"},
      {"Ctrl-A and Ctrl-E move to the ends", {"\x1b[A\x1b[A\x01<\x05>\r"}, "<first>"},
      {"Ctrl-R searches back", {"\x12", "f", "i", "r", "\r"}, "first"},
      {"arrow left and backspace edit in the middle", {"x\x1b[D\x1b[Dy\x7f\x7fz\r"}, "zx"},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("health", Reply::result({{"status", "ok"}}));
    broker->reply_sequence("ai.chat", {says("r1"), says("r2"), says("r3")});
    kwel::testing::PtyProgram chat(program, {"--socket", broker->socket_path(), "chat"},
                                   {{"TERM", "xterm"}});
    ASSERT_TRUE(chat.wait_for("---\r\n\r\n" + kPasteOn + "You: ", 10s)) << c.name << chat.output();
    ASSERT_TRUE(type_line(chat, "first", "Assistant:\r\nr1\r\n\r\n" + kPasteOn + "You: "))
        << c.name;
    ASSERT_TRUE(type_line(chat, "second", "Assistant:\r\nr2\r\n\r\n" + kPasteOn + "You: "))
        << c.name;
    ASSERT_TRUE(chat.wait_for_key_reading(10s)) << c.name;
    // The search reads its keys one at a time, as a person types them.
    for (const auto& keys : c.keys) {
      chat.write(keys);
      std::this_thread::sleep_for(100ms);
    }
    // The third reply must be on screen before quit is typed, or those keys could mix with the
    // line under test.
    ASSERT_TRUE(chat.wait_for("Assistant:\r\nr3\r\n\r\n" + kPasteOn + "You: ", 10s))
        << c.name << chat.output();
    ASSERT_TRUE(type_line(chat, "quit", "")) << c.name;
    EXPECT_EQ(chat.wait_exit(10s), 0) << c.name << chat.output();
    // Only the last request matters here: id 4 follows health and the two fixed turns, and its
    // final message is the edited line.
    EXPECT_EQ(bodies(*broker).back(),
              chat_request(4, user("first") + "," + assistant("r1") + "," + user("second") + "," +
                                  assistant("r2") + "," + user(c.sent)))
        << c.name;
  }
}

}  // namespace
}  // namespace kwel::cli::test
