// The chat for a person at a terminal: a paste is one message, lines that start with a
// command word change the chat and are never sent, the editor writes a message, and the
// terminal is left in the modes it had. Piped lines stay messages, whatever they start with.
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

using kwel::testing::PtyProgram;

const std::string kPasteStart = "\x1b[200~";
const std::string kPasteEnd = "\x1b[201~";

const std::string kBanner = as_on_terminal(
    "AI Broker CLI — Interactive Chat (server: ok)\nModel: auto\n"
    "Type 'quit' or 'exit' to end, or press Ctrl-C.\n---\n");

// A line typed at the prompt and what the chat shows for it, as the terminal shows both.
std::string at_prompt(const std::string& typed, const std::string& shown) {
  return "\r\n" + kPasteOn + "You: " + typed + "\r\n" + kPasteOff + as_on_terminal(shown);
}

std::string reply_shown(const std::string& text) {
  return "\nAssistant:\n" + text + "\n";
}

std::string turn(std::uint64_t id, const std::string& messages, const std::string& more = "",
                 const std::string& model = "auto") {
  return request("ai.chat", id,
                 R"({"model":")" + model + R"(","messages":[)" + messages + "]" + more + "}");
}
// The last bracketed-paste mode that `output` sets: 'h' on, 'l' off, or nothing at all.
char last_paste_mode(const std::string& output) {
  const auto at = output.rfind("\x1b[?2004");
  return at == std::string::npos ? '\0' : output[at + 7];
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

class ChatAtATerminalTest : public BrokerTest {
 protected:
  void SetUp() override {
    broker->reply("health", Reply::result({{"status", "ok"}}));
    broker->reply_sequence("ai.chat", {says("r1"), says("r2"), says("r3")});
  }

  std::unique_ptr<PtyProgram> start(kwel::testing::Env env = {}) {
    env.emplace("TERM", "xterm");
    auto chat = std::make_unique<PtyProgram>(
        program, std::vector<std::string>{"--socket", broker->socket_path(), "chat"}, env);
    shown_ = kBanner;
    return chat;
  }

  // Types `keys` once the line editor reads, and waits until the whole output reads as before
  // plus `then`.
  ::testing::AssertionResult type(PtyProgram& chat, const std::string& keys,
                                  const std::string& then) {
    if (!chat.wait_for(shown_, 10s) || !chat.wait_for_key_reading(10s)) {
      return ::testing::AssertionFailure() << "no prompt after: " << chat.output();
    }
    chat.write(keys);
    shown_ += then;
    if (chat.wait_for(shown_, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "after '" << keys << "' not: " << shown_ << "\nbut: " << chat.output();
  }
  ::testing::AssertionResult say(PtyProgram& chat, const std::string& line,
                                 const std::string& shown) {
    return type(chat, line + "\r", at_prompt(line, shown));
  }

  std::string shown_;
};

TEST_F(ChatAtATerminalTest, APasteIsOneMessageSentWithEnter) {
  auto chat = start();
  // How libedit redraws the line is its own affair; the messages show what the line became.
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  // Terminals end pasted lines with a carriage return.
  chat->write(kPasteStart + "line one\rline two\rline three" + kPasteEnd);
  ASSERT_TRUE(chat->wait_for("line three", 10s)) << chat->output();
  // Nothing goes before Enter.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(bodies(*broker), std::vector<std::string>{request("health", 1)});
  chat->write("\r");
  ASSERT_TRUE(chat->wait_for("three\r\n" + kPasteOff + "\r\nAssistant:\r\nr1\r\n", 10s))
      << chat->output();

  // A paste between typed words; the blanks around the whole message go.
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("Look: " + kPasteStart + "a\rb" + kPasteEnd + " ok\r");
  ASSERT_TRUE(chat->wait_for("\r\nAssistant:\r\nr2\r\n", 10s)) << chat->output();
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("  " + kPasteStart + "\r  x \r\r" + kPasteEnd + "\r");
  ASSERT_TRUE(chat->wait_for("\r\nAssistant:\r\nr3\r\n", 10s)) << chat->output();
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("quit\r");
  EXPECT_EQ(chat->wait_exit(10s), 0);
  const std::string first = user("line one\nline two\nline three");
  const std::string second = user("Look: a\nb ok");
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{request("health", 1), turn(2, first),
                                      turn(3, first + "," + assistant("r1") + "," + second),
                                      turn(4, first + "," + assistant("r1") + "," + second + "," +
                                                  assistant("r2") + "," + user("x"))}));
  // The markers never show.
  EXPECT_EQ(chat->output().find("200~"), std::string::npos);
  EXPECT_EQ(chat->output().find("201~"), std::string::npos);
}

// Every command but /edit, in one session; each answers with its own lines and sends nothing.
TEST_F(ChatAtATerminalTest, CommandsChangeTheChatAndAreNeverSent) {
  auto chat = start();
  ASSERT_TRUE(say(*chat, "/help",
                  "/model NAME   ask NAME from the next turn on\n"
                  "/system TEXT  the system prompt of later turns; alone, none\n"
                  "/clear        forget the conversation and start a new one\n"
                  "/usage        show or hide the usage line after each reply\n"
                  "/edit         write the next message in $VISUAL, else $EDITOR, else vi\n"
                  "/file PATH    send the file's text with the next message\n"
                  "/save PATH    write the conversation so far to PATH, as --session reads it\n"
                  "/help         list these commands\n"));
  ASSERT_TRUE(
      say(*chat, "/frobnicate now", "Unknown command /frobnicate; /help lists the commands.\n"));
  ASSERT_TRUE(say(*chat, "/model", "Usage: /model NAME\n"));
  ASSERT_TRUE(say(*chat, "/model two words", "Usage: /model NAME\n"));
  ASSERT_TRUE(say(*chat, "/clear now", "Usage: /clear\n"));
  ASSERT_TRUE(say(*chat, "/model gpt-x", "Model: gpt-x\n"));
  ASSERT_TRUE(say(*chat, "/system Be brief.", "System prompt set.\n"));
  // Its first word is more than "/" and letters: a message.
  ASSERT_TRUE(say(*chat, "/etc/hosts holds what?", reply_shown("r1")));
  ASSERT_TRUE(say(*chat, "/usage", "Usage line on.\n"));
  ASSERT_TRUE(say(*chat, "hi", reply_shown("r2") + "no usage reported\n"));
  ASSERT_TRUE(say(*chat, "/system", "System prompt cleared.\n"));
  ASSERT_TRUE(say(*chat, "/clear", "Conversation cleared: the next message starts a new one.\n"));
  ASSERT_TRUE(say(*chat, "/usage", "Usage line off.\n"));
  ASSERT_TRUE(say(*chat, "again", reply_shown("r3")));
  ASSERT_TRUE(say(*chat, "quit", "Goodbye!\n"));
  EXPECT_EQ(chat->wait_exit(10s), 0);
  EXPECT_EQ(chat->output(), shown_);
  const std::string brief = R"(,"system":"Be brief.")";
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{
                request("health", 1), turn(2, user("/etc/hosts holds what?"), brief, "gpt-x"),
                turn(3, user("/etc/hosts holds what?") + "," + assistant("r1") + "," + user("hi"),
                     brief, "gpt-x"),
                turn(4, user("again"), "", "gpt-x")}));
}

// A file goes with the next message; /save writes what --session continues.
TEST_F(ChatAtATerminalTest, FileAndSaveKeepTheConversation) {
  const std::string note = dir.file("note.txt");
  const std::string saved = dir.file("saved.json");
  std::ofstream(note) << "remember 42\n";
  auto chat = start();
  ASSERT_TRUE(say(*chat, "/file " + dir.file("missing"),
                  "File " + dir.file("missing") + " cannot be read: No such file or directory\n"));
  ASSERT_TRUE(say(*chat, "/file " + note, note + " goes with the next message.\n"));
  ASSERT_TRUE(say(*chat, "/model m1", "Model: m1\n"));
  ASSERT_TRUE(say(*chat, "/system Be brief.", "System prompt set.\n"));
  ASSERT_TRUE(say(*chat, "what number?", reply_shown("r1")));
  ASSERT_TRUE(say(*chat, "/save " + saved, "Saved 2 messages to " + saved + ".\n"));
  ASSERT_TRUE(say(*chat, "quit", "Goodbye!\n"));
  EXPECT_EQ(chat->wait_exit(10s), 0);
  EXPECT_EQ(chat->output(), shown_);
  const std::string asked = user(note + "\n```\nremember 42\n```\n\nwhat number?");
  const std::string brief = R"(,"system":"Be brief.")";
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{request("health", 1), turn(2, asked, brief, "m1")}));
  struct stat saved_stat{};
  ASSERT_EQ(::stat(saved.c_str(), &saved_stat), 0);
  EXPECT_EQ(saved_stat.st_mode & 0777, 0600u);

  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", says("r2"));
  const RunResult continued =
      run_on_broker({"chat", "--session", saved}, {.stdin_data = "and now?\nquit\n"});
  EXPECT_EQ(continued.out,
            "AI Broker CLI — Interactive Chat (server: ok)\nModel: m1\n"
            "Type 'quit' or 'exit' to end, or press Ctrl-C.\n---\n"
            "Continuing 2 messages from " +
                saved + "\n\nYou: \nAssistant: r2\n\nYou: Goodbye!\n");
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{
                request("health", 1),
                turn(2, asked + "," + assistant("r1") + "," + user("and now?"), brief, "m1")}));
}

// Lines sent come back with the arrow keys; commands do not.
TEST_F(ChatAtATerminalTest, CommandsStayOutOfTheLinesCalledBack) {
  auto chat = start();
  ASSERT_TRUE(say(*chat, "first", reply_shown("r1")));
  ASSERT_TRUE(say(*chat, "/usage", "Usage line on.\n"));
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("\x1b[A\r");
  ASSERT_TRUE(broker->wait_for_requests(3, 10s));
  EXPECT_EQ(bodies(*broker).back(),
            turn(3, user("first") + "," + assistant("r1") + "," + user("first")));
}

// Tab completes the command words, and after /model the broker's model names, which it asks
// for once.
TEST_F(ChatAtATerminalTest, TabCompletesCommandsAndModelNames) {
  broker->reply(
      "models.list",
      Reply::result(
          {{"models", {{{"id", "gpt-4o"}}, {{"id", "gpt-4o-mini"}}, {{"id", "claude"}}}}}));
  auto chat = start();
  // How libedit redraws the line is its own affair; what the line became shows in the
  // answers.
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("/mo\tgp\t");
  // Again on what several names share: they are listed under the line.
  chat->write("\t");
  ASSERT_TRUE(chat->wait_for("\r\ngpt-4o  gpt-4o-mini\r\n", 10s)) << chat->output();
  chat->write("\r");
  ASSERT_TRUE(chat->wait_for("\r\n" + kPasteOff + "Model: gpt-4o\r\n", 10s)) << chat->output();
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("/model c\t\r");
  ASSERT_TRUE(chat->wait_for("\r\n" + kPasteOff + "Model: claude\r\n", 10s)) << chat->output();
  ASSERT_TRUE(chat->wait_for_key_reading(10s));
  chat->write("hi\r");
  ASSERT_TRUE(broker->wait_for_requests(3, 10s));
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{request("health", 1), request("models.list", 2),
                                      turn(3, user("hi"), "", "claude")}));
}

// The terminal's modes after the chat are those it had before, bracketed paste off included,
// however the chat ends.
TEST_F(ChatAtATerminalTest, TheTerminalIsLeftInItsModes) {
  struct Case {
    std::string name;
    std::string keys;  // typed at the first prompt; none: the chat never starts
    int status;
  };
  const Case cases[] = {
      {"quit", "quit\r", 0},
      {"Ctrl-D at an empty prompt", "\x04", 0},
      {"Ctrl-C", "\x03", 128 + SIGINT},
      {"Ctrl-C in the middle of a paste", kPasteStart + "half", 128 + SIGINT},
      {"an error", "", 1},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("health", c.keys.empty() ? Reply::error(-32603, "down")
                                           : Reply::result({{"status", "ok"}}));
    auto chat = start();
    if (!c.keys.empty()) {
      ASSERT_TRUE(chat->wait_for(kPasteOn + "You: ", 10s)) << c.name << chat->output();
      ASSERT_TRUE(chat->wait_for_key_reading(10s)) << c.name;
      chat->write(c.keys);
      if (c.keys == kPasteStart + "half") {
        std::this_thread::sleep_for(200ms);
        chat->write("\x03");
      }
    }
    EXPECT_EQ(chat->wait_exit(10s), c.status) << c.name << chat->output();
    EXPECT_TRUE(same_modes(chat->modes(), chat->modes_at_start())) << c.name;
    EXPECT_NE(last_paste_mode(chat->output()), 'h') << c.name << chat->output();
    if (!c.keys.empty()) {
      EXPECT_EQ(last_paste_mode(chat->output()), 'l') << c.name;
    }
  }
}

// /edit opens the user's editor on a private file; what is saved there is the next message.
TEST_F(ChatAtATerminalTest, EditSendsWhatTheEditorSaved) {
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  const std::string editor = dir.file("editor.sh");
  const std::string seen = dir.file("seen");
  // The modes of a terminal no program has changed: the editor must find those.
  PtyProgram fresh("stty", {"-g"});
  ASSERT_EQ(fresh.wait_exit(10s), 0);
  const std::string usual_modes = fresh.output();

  struct Case {
    std::string name;
    std::string does;  // the editor's script, after it notes what it found
    std::string shown;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"saved text, trimmed, is sent", R"(printf '\n  edited\nsecond line\n\n' > "$1")",
       reply_shown("r1"), "edited\nsecond line"},
      {"an empty file sends nothing", "", "/edit sent nothing: the text was empty.\n",
       std::nullopt},
      {"a failing editor sends nothing", R"(printf 'x' > "$1"; exit 3)",
       "/edit sent nothing: the editor " + editor + " ended with status 3\n", std::nullopt},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("health", Reply::result({{"status", "ok"}}));
    broker->reply("ai.chat", says("r1"));
    std::ofstream(editor) << "#!/bin/sh\n"
                          << "{ stat -c %a \"$1\"; stty -g; } > " << seen << "\n"
                          << c.does << "\n";
    ::chmod(editor.c_str(), 0755);
    auto chat = start({{"VISUAL", editor}, {"EDITOR", "false"}, {"TMPDIR", tmp}});
    ASSERT_TRUE(say(*chat, "/edit", c.shown)) << c.name;
    ASSERT_TRUE(say(*chat, "quit", "Goodbye!\n")) << c.name;
    EXPECT_EQ(chat->wait_exit(10s), 0) << c.name;
    EXPECT_EQ(chat->output(), shown_) << c.name;
    std::vector<std::string> expected{request("health", 1)};
    if (c.sent) expected.push_back(turn(2, user(*c.sent)));
    EXPECT_EQ(bodies(*broker), expected) << c.name;
    // Private to the user, in normal modes, and gone afterwards.
    std::ifstream noted(seen);
    std::string mode, modes;
    std::getline(noted, mode);
    std::getline(noted, modes);
    EXPECT_EQ(mode, "600") << c.name;
    EXPECT_EQ(modes + "\r\n", usual_modes) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.name;
  }
}

// A script that feeds the chat sees no commands: every line is a message.
TEST_F(BrokerTest, PipedCommandWordsAreMessages) {
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply_sequence("ai.chat", {says("r1"), says("r2"), says("r3")});
  const RunResult result =
      run_on_broker({"chat"}, {.stdin_data = "/model x\n/help\n/edit\nquit\n"});
  EXPECT_EQ(result.out,
            "AI Broker CLI — Interactive Chat (server: ok)\nModel: auto\n"
            "Type 'quit' or 'exit' to end, or press Ctrl-C.\n---\n"
            "\nYou: \nAssistant: r1\n\nYou: \nAssistant: r2\n\nYou: \nAssistant: r3\n\nYou: "
            "Goodbye!\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  const std::string one = user("/model x") + "," + assistant("r1");
  const std::string two = one + "," + user("/help") + "," + assistant("r2");
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{request("health", 1), turn(2, user("/model x")),
                                      turn(3, one + "," + user("/help")),
                                      turn(4, two + "," + user("/edit"))}));
}

}  // namespace
}  // namespace kwel::cli::test
