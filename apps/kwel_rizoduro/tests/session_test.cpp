// The built program with the files the user names: a conversation kept in a session file by ask
// and chat, files put before a prompt, and the code taken out of a reply.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bad_sessions.hpp"
#include "kwel/testing/files.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

using namespace std::string_literals;
using kwel::testing::entries;
using kwel::testing::read_file;
using kwel::testing::write_file;

// `content` is JSON text already, quotes included, unlike the plain text that user() in
// program.hpp encodes. A caller writes R"("one")" for the message one.
std::string user_json(const std::string& content) {
  return R"({"content":)" + content + R"(,"role":"user"})";
}
std::string assistant_json(const std::string& content) {
  return R"({"content":)" + content + R"(,"role":"assistant"})";
}
// The params of a chat turn: the model, the messages (each written as above), and the rest.
std::string params(const std::vector<std::string>& messages, const std::string& model = "auto",
                   const std::string& rest = "") {
  // `rest` lands between the closing bracket of the messages and the final brace, so it has to
  // bring its own leading comma, as in ,"system":"Be brief."
  std::string joined;
  for (const auto& message : messages) joined += (joined.empty() ? "" : ",") + message;
  return R"({"model":")" + model + R"(","messages":[)" + joined + "]" + rest + "}";
}
// The session file that holds that conversation.
std::string session_text(const std::vector<std::string>& messages,
                         const std::string& model = "auto", const std::string& system = "") {
  // An empty `system` leaves the key out altogether; otherwise it stands between the model and the
  // messages, where the program writes it.
  std::string joined;
  for (const auto& message : messages) joined += (joined.empty() ? "" : ",") + message;
  return R"({"format":"kwel_rizoduro.session/1","model":")" + model + "\"" +
         (system.empty() ? "" : R"(,"system":")" + system + "\"") + R"(,"messages":[)" + joined +
         "]}\n";
}

// Calls in this unnamed namespace find this function before the one of the same name in
// program.hpp, so they are not ambiguous.
Reply says(const std::string& content) {
  return Reply::result({{"content", content}});
}

class SessionTest : public BrokerTest {
 protected:
  // Only a path: no file exists until a test writes one or a run creates it. `dir` belongs to the
  // base class and so is ready before this initializer runs.
  std::string session = dir.file("talk.json");
};

TEST_F(SessionTest, AskCreatesTheSessionAndAskAndChatContinueIt) {
  // One reply for each turn in order: the first ask, the second ask, which fails, and the turn in
  // the chat.
  broker->reply_sequence("ai.chat", {says("r1"), Reply::error(-32000, "busy"), says("r3")});
  expect_shown(run_on_broker({"ask", "--session", session, "one"}), {"r1\n", "", 0}, "created");
  struct stat about{};
  ASSERT_EQ(::stat(session.c_str(), &about), 0);
  EXPECT_EQ(about.st_mode & 0777, 0600U);
  EXPECT_EQ(read_file(session), session_text({user_json(R"("one")"), assistant_json(R"("r1")")}));

  // A failed turn is kept, its message unanswered; -s replaces the system prompt from then on.
  expect_shown(run_on_broker({"ask", "--session", session, "-s", "Be brief.", "two"}),
               {"", "Error: RPC error -32000: busy\n", 1}, "failed turn");
  // Two user messages in the end, the first of them answered: "two" got an error, so no assistant
  // message follows it.
  const std::vector<std::string> kept = {user_json(R"("one")"), assistant_json(R"("r1")"),
                                         user_json(R"("two")")};
  // The new system prompt is saved although the turn it came with failed.
  EXPECT_EQ(read_file(session), session_text(kept, "auto", "Be brief."));

  broker->reply("health", Reply::result({{"status", "ok"}}));
  // The input is piped and so not echoed, which is why each "You: " is followed directly by the
  // program's next output. The 3 messages are one, r1 and the unanswered two.
  expect_shown(run_on_broker({"chat", "--session", session}, {.stdin_data = "three\nquit\n"}),
               {"AI Broker CLI — Interactive Chat (server: ok)\nModel: auto\n"
                "Type 'quit' or 'exit' to end, or press Ctrl-C.\n---\n"
                "Continuing 3 messages from " +
                    session + "\n\nYou: \nAssistant: r3\n\nYou: Goodbye!\n",
                "", 0},
               "chat continues");
  const std::string system = R"(,"system":"Be brief.")";
  // Ids start at 1 in each run. The chat spends 1 on its health request, so its turn has id 2. The
  // system prompt travels as a key of its own beside the messages, and it reaches the chat from
  // the file, as no option gives it there.
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{
                request("ai.chat", 1, params({user_json(R"("one")")})),
                request("ai.chat", 1, params(kept, "auto", system)), request("health", 1),
                request("ai.chat", 2,
                        params({user_json(R"("one")"), assistant_json(R"("r1")"),
                                user_json(R"("two")"), user_json(R"("three")")},
                               "auto", system))}));
  EXPECT_EQ(read_file(session),
            session_text({user_json(R"("one")"), assistant_json(R"("r1")"), user_json(R"("two")"),
                          user_json(R"("three")"), assistant_json(R"("r3")")},
                         "auto", "Be brief."));
  // The socket is the fake broker's; beyond it only the session file may remain, with no temporary
  // or lock file beside it.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"broker.sock", "talk.json"}));
}

// The model is the one given, else the file's; "auto" given counts as given.
TEST_F(SessionTest, TheModelGivenWinsOverTheFiles) {
  struct Case {
    std::vector<std::string> model;
    std::string sent;
  };
  // With no -m the file's "kept" is sent. The last case tells "auto" given from no model given:
  // were they treated alike, "kept" would be sent there too.
  const Case cases[] = {{{}, "kept"}, {{"-m", "other"}, "other"}, {{"-m", "auto"}, "auto"}};
  const std::string held = session_text({user_json(R"("q")"), assistant_json(R"("a")")}, "kept");
  for (const auto& c : cases) {
    // A fresh broker for each case, so that bodies() holds that case's request alone.
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("ai.chat", says("ok"));
    // The run before has added a turn and may have changed the model, so the file is put back to
    // its starting text.
    write_file(session, held);
    auto args = c.model;
    // Inserted in front of the case's own arguments, so -m comes after the prompt and must still
    // be read as an option.
    args.insert(args.begin(), {"ask", "--session", session, "hi"});
    expect_shown(run_on_broker(args), {"ok\n", "", 0}, c.sent);
    EXPECT_EQ(
        bodies(*broker),
        std::vector<std::string>{request(
            "ai.chat", 1,
            params({user_json(R"("q")"), assistant_json(R"("a")"), user_json(R"("hi")")}, c.sent))})
        << c.sent;
    // The model sent is also the one saved, so a later run without -m goes on with it.
    EXPECT_EQ(read_file(session), session_text({user_json(R"("q")"), assistant_json(R"("a")"),
                                                user_json(R"("hi")"), assistant_json(R"("ok")")},
                                               c.sent))
        << c.sent;
  }
}

TEST_F(SessionTest, AFileThatIsNoConversationIsRefusedUntouchedAndNothingIsSent) {
  for (const auto& c : bad_sessions()) {
    for (const std::string command : {"ask", "chat"}) {
      broker = FakeDaemon::on_unix(dir.file("broker.sock"));
      // Health is answered so that a chat which got as far as asking would carry on; the empty
      // request list below then shows that it never asked.
      broker->reply("health", Reply::result({{"status", "ok"}}));
      write_file(session, c.bytes);
      auto args = std::vector<std::string>{command, "--session", session};
      // ask takes its prompt as an argument, while chat reads the same word from its input.
      if (command == "ask") args.emplace_back("hi");
      expect_shown(run_on_broker(args, {.stdin_data = "hi\n"}),
                   {"", "Error: Session file " + session + " " + c.error + "\n", 1},
                   command + ": " + c.name);
      EXPECT_EQ(read_file(session), c.bytes) << c.name;
      EXPECT_TRUE(broker->requests().empty()) << command << ": " << c.name;
    }
  }
  const std::string directory = dir.file("sessions");
  std::filesystem::create_directory(directory);
  expect_shown(run_on_broker({"ask", "--session", directory, "hi"}),
               {"", "Error: Session file " + directory + " is a directory\n", 1}, "a directory");
  EXPECT_TRUE(broker->requests().empty());
  // Nothing was created inside the directory before it was refused.
  EXPECT_TRUE(entries(directory).empty());
}

// A second run on FILE is refused while the first waits for its reply; the first, killed
// then, leaves FILE holding the conversation as it was before that turn.
TEST_F(SessionTest, OneRunAtATimeAndAKilledRunLosesNothing) {
  broker->reply("ai.chat", says("r1"));
  expect_shown(run_on_broker({"ask", "--session", session, "one"}), {"r1\n", "", 0}, "first");
  const std::string before = read_file(session);

  // The broker takes the request and stays silent, which keeps the next run waiting with the
  // session file in its hold.
  broker->reply("ai.chat", Reply::never_answer());
  RunResult killed;
  // run_on_broker returns only when the program has ended, so the waiting run needs a thread of
  // its own. The timeout kills it after 4000 ms; `killed` is written there and may be read only
  // after the join.
  std::thread waiting(
      [&] { killed = run_on_broker({"ask", "--session", session, "two"}, {.timeout = 4000ms}); });
  // The second request is the waiting run's, and its arrival shows that the run has the file open.
  // Without this wait the run below could reach the file first.
  ASSERT_TRUE(broker->wait_for_requests(2, 10s));
  // This run has to reach the file within the other's 4000 ms, as the hold ends when that run is
  // killed.
  expect_shown(run_on_broker({"ask", "--session", session, "three"}),
               {"", "Error: Session file " + session + " is in use by another run\n", 1},
               "a second run");
  waiting.join();
  EXPECT_TRUE(killed.timed_out);
  // Still the requests of "one" and "two": the refused run sent nothing.
  EXPECT_EQ(broker->requests().size(), 2U);
  // Unlike a turn that the broker answers with an error, one cut off by a kill leaves no trace, so
  // "two" is not in the file.
  EXPECT_EQ(read_file(session), before);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"broker.sock", "talk.json"}));

  // The hold went with the killed process, so the next run opens the file with no cleanup in
  // between.
  broker->reply("ai.chat", says("r4"));
  expect_shown(run_on_broker({"ask", "--session", session, "four"}), {"r4\n", "", 0}, "after");
  EXPECT_EQ(
      broker->requests().back().body,
      request("ai.chat", 1,
              params({user_json(R"("one")"), assistant_json(R"("r1")"), user_json(R"("four")")})));
}

TEST_F(SessionTest, FilesGoBeforeThePipedTextAndTheWords) {
  // This file holds a fence of three backticks, so its block needs four; b.c has none and gets
  // three, and a line feed after its last line.
  write_file(dir.file("a.md"), "Use:\n```sh\nls\n```\n");
  std::filesystem::create_directory(dir.file("src"));
  write_file(dir.file("src/b.c"), "int b;");
  broker->reply("ai.chat", says("ok"));
  expect_shown(
      run_on_broker({"ask", "-f", dir.file("a.md"), "--file", dir.file("src/b.c"), "what", "now"},
                    {.stdin_data = "piped\n\n"}),
      {"ok\n", "", 0}, "two files");
  // In these raw strings \n is a backslash and an n, the JSON escape as the request carries it.
  // The parts are parted by one blank line, which the two line feeds ending the piped text do not
  // widen, and the words are joined by a space.
  const std::string content = "\"" + dir.file("a.md") +
                              R"(\n````\nUse:\n```sh\nls\n```\n````\n\n)" + dir.file("src/b.c") +
                              R"(\n```\nint b;\n```\n\npiped\n\nwhat now")";
  EXPECT_EQ(bodies(*broker),
            std::vector<std::string>{request("ai.chat", 1, params({user_json(content)}))});

  // In a chat the files go with the first message only.
  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", says("ok"));
  // The input ends without quit, and the chat still has to exit with 0.
  const RunResult chat =
      run_on_broker({"chat", "-f", dir.file("src/b.c")}, {.stdin_data = "one\ntwo\n"});
  EXPECT_EQ(chat.exit_code, 0) << chat.err;
  const std::string first = user_json("\"" + dir.file("src/b.c") + R"(\n```\nint b;\n```\n\none")");
  // The second turn sends the first message again as it was, file block included, because it is
  // part of the conversation; "two" itself goes without the block.
  EXPECT_EQ(bodies(*broker),
            (std::vector<std::string>{
                request("health", 1), request("ai.chat", 2, params({first})),
                request("ai.chat", 3,
                        params({first, assistant_json(R"("ok")"), user_json(R"("two")")}))}));
}

TEST_F(SessionTest, AFileThatIsNotTextIsRefusedAndNothingIsSent) {
  // The literal is split because \x takes as many hex digits as follow, and the E would count as
  // one. The s suffix applies to the joined literal and keeps its NUL bytes, the first of them at
  // byte 5.
  write_file(dir.file("binary"),
             "\x7f"
             "ELF\0\0"s);
  write_file(dir.file("latin1"), "caf\xe9\n");
  // One byte over the limit: 8 << 20 is 8388608.
  write_file(dir.file("huge"), std::string((8 << 20) + 1, 'a'));
  struct Case {
    std::string path;
    std::string error;  // after "Error: File PATH "
  };
  const Case cases[] = {
      {dir.file("missing"), "cannot be read: No such file or directory"},
      {dir.path(), "is a directory"},
      {dir.file("binary"), "is not text: it holds a NUL byte (byte 5)"},
      {dir.file("latin1"), "is not text: it is not valid UTF-8 (byte 4)"},
      {dir.file("huge"), "is larger than 8 MiB"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"ask", "chat"}) {
      broker = FakeDaemon::on_unix(dir.file("broker.sock"));
      broker->reply("health", Reply::result({{"status", "ok"}}));
      auto args = std::vector<std::string>{command, "-f", c.path};
      if (command == "ask") args.emplace_back("hi");
      expect_shown(run_on_broker(args, {.stdin_data = "hi\n"}),
                   {"", "Error: File " + c.path + " " + c.error + "\n", 1}, command + " " + c.path);
      // The files are read before anything is sent, even the health request that a chat begins
      // with.
      EXPECT_TRUE(broker->requests().empty()) << command << " " << c.path;
    }
  }
}

TEST_F(SessionTest, ExtractPrintsOnlyTheFirstCodeBlock) {
  const std::string reply =
      "Here:\n\n```bash\nfor f in *.txt; do\n  wc -l \"$f\"\ndone\n```\n\nEnjoy.";
  broker->reply("ai.chat", says(reply));
  expect_shown(run_on_broker({"ask", "-x", "--session", session, "a bash loop over *.txt"}),
               {"for f in *.txt; do\n  wc -l \"$f\"\ndone\n", "", 0}, "a block");
  // The conversation keeps the whole reply.
  EXPECT_EQ(read_file(session), session_text({user_json(R"("a bash loop over *.txt")"),
                                              assistant_json(Json(reply).dump())}));

  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  // The backticks here mark inline code, which does not count as a fenced block.
  broker->reply("ai.chat", says("Just run `ls` and see."));
  expect_shown(run_on_broker({"ask", "--extract", "list files"}),
               {"", "Error: The reply has no fenced code block\n", 1}, "no block");
  // The request did go out: that there is no block can be known only from the reply, hence status
  // 1 after one request.
  EXPECT_EQ(broker->requests().size(), 1U);

  // The two options exclude each other whatever the reply, so this is a usage error with status 2,
  // found before anything is sent; the count below stays at one.
  expect_shown(run_on_broker({"--json", "ask", "-x", "hi"}),
               {"",
                "Error: --extract prints the code of the reply and --json all of it; give one of "
                "them\n"
                "usage: kwel_rizoduro ask [options] [PROMPT...]\n"
                "'kwel_rizoduro help ask' shows what it takes.\n",
                2},
               "with --json");
  EXPECT_EQ(broker->requests().size(), 1U);
}

// --json prints the reply as received, and the session keeps its text.
TEST_F(SessionTest, AskWithJsonKeepsTheRepliesText) {
  broker->reply("ai.chat", Reply::result({{"content", "yes"}, {"id", "r"}}));
  // Here --json follows the command, while the run with -x above gives it in front; both places
  // are accepted.
  const RunResult json = run_on_broker({"ask", "--json", "--session", session, "ok?"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(printed_json(json.out), Json({{"content", "yes"}, {"id", "r"}}));
  // Only the content enters the conversation; the reply's "id" is printed but not saved.
  EXPECT_EQ(read_file(session), session_text({user_json(R"("ok?")"), assistant_json(R"("yes")")}));
}

// Without --session and -f the program touches no file: not where it runs, not in HOME.
TEST_F(SessionTest, ARunWithoutTheseOptionsWritesNoFile) {
  kwel::testing::TempDir cwd;
  kwel::testing::TempDir home;
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", says("```\ncode\n```"));
  // One set of options serves the three runs: ask takes the input as piped text before its prompt,
  // chat as a message and then quit. Both directories start empty and are apart from `dir`, where
  // the socket is, so any entry in them would come from the program.
  const RunOptions options{
      .env = {{"HOME", home.path()}}, .stdin_data = "hi\nquit\n", .cwd = cwd.path()};
  EXPECT_EQ(run_on_broker({"ask", "hi"}, options).exit_code, 0);
  EXPECT_EQ(run_on_broker({"ask", "-x", "hi"}, options).exit_code, 0);
  EXPECT_EQ(run_on_broker({"chat"}, options).exit_code, 0);
  EXPECT_TRUE(entries(cwd.path()).empty());
  EXPECT_TRUE(entries(home.path()).empty());
}

}  // namespace
}  // namespace kwel::cli::test
