// ask: one chat turn, the prompt from the words or from standard input, the reply alone.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// The body a chat turn sends for one user message; `content` is a JSON string as written.
std::string turn(const std::string& content, const std::string& model = "auto") {
  // Both arguments are pasted in unescaped. The content brings its own quotes, so R"("hi")" gives
  // "content":"hi", while the model is put between quotes here and must need no escaping.
  return request(
      "ai.chat", 1,
      R"({"model":")" + model + R"(","messages":[{"content":)" + content + R"(,"role":"user"}]})");
}

// One run of ask: its arguments and input, the broker's prepared answer, and what must come of it.
struct AskCase {
  std::string name;
  std::vector<std::string> args;
  std::string typed;  // standard input
  Reply reply;
  // Expected standard output, standard error and exit code, in that order.
  Shown shown;
  // The full bodies that the broker must have received; an empty list means that nothing may be
  // sent.
  std::vector<std::string> requests;
};

TEST_F(BrokerTest, AskSendsOneTurnAndPrintsOnlyTheReply) {
  const Reply hello = Reply::result({{"content", "Hello.\nBye."}, {"model", "m"}});
  // Words are joined with one space each, but spaces inside a word stay: "is" and " a  b " give
  // two spaces between "is" and "a". The "--" is dropped and lets "-x" through as a word. Without
  // words, standard input is sent unchanged, its final line breaks included. The reply gets one
  // line break at its end. Failures at run time exit with 1 and leave standard output empty.
  const AskCase cases[] = {
      {"words joined by single spaces, nothing piped",
       {"ask", "what", "is", " a  b ", "--", "-x"},
       "",
       hello,
       {"Hello.\nBye.\n", "", 0},
       {turn(R"("what is  a  b  -x")")}},
      {"the model given after ask wins",
       {"-m", "a", "ask", "hi", "--model", "b"},
       "",
       hello,
       {"Hello.\nBye.\n", "", 0},
       {turn(R"("hi")", "b")}},
      {"the model given before ask",
       {"-m", "a", "ask", "hi"},
       "",
       hello,
       {"Hello.\nBye.\n", "", 0},
       {turn(R"("hi")", "a")}},
      {"all of standard input",
       {"ask"},
       "line one\n\tline \"two\" \xc3\xa9\n\n",
       hello,
       {"Hello.\nBye.\n", "", 0},
       {turn(R"("line one\n\tline \"two\" é\n\n")")}},
      {"no content",
       {"ask", "hi"},
       "",
       Reply::result({{"model", "m"}}),
       {"[no response]\n", "", 0},
       {turn(R"("hi")")}},
      {"broker refuses",
       {"ask", "hi"},
       "",
       Reply::error(-32000, "busy"),
       {"", "Error: RPC error -32000: busy\n", 1},
       {turn(R"("hi")")}},
      {"unreadable reply",
       {"ask", "hi"},
       "",
       Reply::result({{"content", 5}}),
       {"",
        "Error: Deserialization error: Failed to deserialize result: content: expected a string, "
        "found an integer\n",
        1},
       {turn(R"("hi")")}},
      {"broker hangs up",
       {"ask", "hi"},
       "",
       Reply::close_before_answer(),
       {"", "Error: Transport error: Request failed: end of stream\n", 1},
       {turn(R"("hi")")}},
      {"standard input that is not UTF-8",
       {"ask"},
       "bad \xff prompt\n",
       hello,
       {"", "Error: Failed to read standard input: the prompt is not valid UTF-8\n", 1},
       {}},
  };
  for (const auto& c : cases) {
    // A new broker for each case, so that the requests it has recorded are those of this run
    // alone.
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("ai.chat", c.reply);
    expect_shown(run_on_broker(c.args, {.stdin_data = c.typed}), c.shown, c.name);
    // The whole list is compared, so a repeated request fails the case as surely as a wrong one.
    EXPECT_EQ(bodies(*broker), c.requests) << c.name;
  }
}

// Piped text and words: the text without its trailing line breaks, a blank line, the words.
TEST_F(BrokerTest, AskPutsPipedTextBeforeTheWords) {
  struct Case {
    std::string piped;
    std::vector<std::string> words;
    std::string content;  // as written in the request
  };
  // Trailing line breaks go, "\r\n" as well as "\n", and one blank line is put in their place: "
  // indented\r\n\r\n" with "w" becomes "  indented\n\nw". Indentation at the start is kept. Input
  // that is empty once stripped adds no blank line, so the words stand alone.
  const Case cases[] = {
      {"diff --git a/x b/x\n+new line\n\n",
       {"review", "this"},
       R"("diff --git a/x b/x\n+new line\n\nreview this")"},
      {"  indented\r\n\r\n", {"w"}, R"("  indented\n\nw")"},
      {"\n\r\n", {"only", "words"}, R"("only words")"},
      {"", {"only", "words"}, R"("only words")"},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("ai.chat", Reply::result({{"content", "ok"}}));
    auto args = c.words;
    args.insert(args.begin(), "ask");
    expect_shown(run_on_broker(args, {.stdin_data = c.piped}), {"ok\n", "", 0}, c.content);
    EXPECT_EQ(bodies(*broker), std::vector<std::string>{turn(c.content)}) << c.content;
  }
  // Words on the command line do not excuse bad piped text. No reply is prepared, because the run
  // must stop before it sends anything.
  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  expect_shown(run_on_broker({"ask", "words"}, {.stdin_data = "bad \xff\n"}),
               {"", "Error: Failed to read standard input: the prompt is not valid UTF-8\n", 1},
               "piped text that is not UTF-8");
  EXPECT_TRUE(broker->requests().empty());
}

// Without words, piped text made only of line breaks, or none, leaves nothing to ask.
TEST_F(BrokerTest, AskWithNothingToAskIsAMisuse) {
  const std::string misuse =
      "Error: ask needs a prompt: words, or text on standard input\n"
      "usage: kwel_rizoduro ask [options] [PROMPT...]\n"
      "'kwel_rizoduro help ask' shows what it takes.\n";
  // A misuse exits with 2, where a failed read or call exits with 1. The quotes around the label
  // make an empty input visible in a failure message.
  for (const std::string piped : {"", "\n", "\r\n\n"}) {
    expect_shown(run_on_broker({"ask"}, {.stdin_data = piped}), {"", misuse, 2}, "'" + piped + "'");
  }
  // The three runs share one broker, so this single check covers them all.
  EXPECT_TRUE(broker->requests().empty());
}

// -s and -o fill the request's fields through its record: each value read as its field's type,
// the keys in the record's order whatever the order given, JSON objects sorted by key.
TEST_F(BrokerTest, AskSendsTheFieldsGivenWithSystemAndOption) {
  broker->reply("ai.chat", Reply::result({{"content", "ok"}}));
  // Each field takes a key and a value as two arguments; "--option=max_tokens" attaches only the
  // key, and "256" still follows by itself. The order here differs on purpose from the order
  // expected below.
  const std::vector<std::string> args = {
      "ask",
      "-o",
      "transforms",
      R"(["middle-out"])",
      "--option",
      "logit_bias",
      R"({"50256":-100,"1":0.5})",
      "-o",
      "tools",
      R"([{"type":"function","function":{"name":"f"}}])",
      "-o",
      "response_format",
      R"({"type":"json_schema","json_schema":{"strict":true,"name":"x"}})",
      "-o",
      "stop",
      R"(["a","b"])",
      "-o",
      "user",
      R"(alice "a")",
      "-o",
      "logprobs",
      "false",
      "-o",
      "temperature",
      "0.2",
      "--option=max_tokens",
      "256",
      "--system",
      "Be brief.\nNo lists.",
      "hi"};
  expect_shown(run_on_broker(args), {"ok\n", "", 0}, "every type of field");
  // The user value is plain text, so its quotes are escaped on the way out, while stop and tools
  // are read as JSON. A logit_bias of -100 is read as a floating-point number and leaves as
  // -100.0, whereas max_tokens stays the integer 256. Its keys sort as strings, "1" before
  // "50256". The system text, given last, still lands between temperature and stop.
  EXPECT_EQ(
      bodies(*broker),
      std::vector<std::string>{request(
          "ai.chat", 1,
          R"({"model":"auto","messages":[{"content":"hi","role":"user"}],"max_tokens":256,)"
          R"("temperature":0.2,"system":"Be brief.\nNo lists.","stop":["a","b"],)"
          R"("user":"alice \"a\"","tools":[{"function":{"name":"f"},"type":"function"}],)"
          R"("logit_bias":{"1":0.5,"50256":-100.0},"logprobs":false,)"
          R"("response_format":{"json_schema":{"name":"x","strict":true},"type":"json_schema"},)"
          R"("transforms":["middle-out"]})")});
}

// What the command line cannot set: a usage error that names the key and what it takes, and
// no request at all.
TEST_F(BrokerTest, AskAndChatRefuseAFieldTheyCannotSetAndSendNothing) {
  // Builds the whole three-line usage error around one message. Only the usage line of ask ends in
  // "[PROMPT...]"; that of chat stops after "[options]".
  const auto refused = [](const std::string& message, const std::string& command = "ask") {
    return "Error: " + message + "\nusage: kwel_rizoduro " + command + " [options]" +
           (command == "ask" ? " [PROMPT...]" : "") + "\n'kwel_rizoduro help " + command +
           "' shows what it takes.\n";
  };
  // Compared letter for letter with the program's message, so the order counts too. The model key
  // is not among them, which is why "-o model" is refused in the same words as a misspelt key.
  const std::string keys =
      "max_tokens, temperature, system, top_p, top_k, frequency_penalty, presence_penalty, stop, "
      "n, user, tools, tool_choice, seed, logit_bias, logprobs, top_logprobs, min_p, top_a, "
      "repetition_penalty, parallel_tool_calls, prediction, verbosity, response_format, "
      "provider, reasoning, transforms, route, models, usage, stream_options";
  // As deep as one argument may be long.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A value is quoted back exactly as typed, even the 120,000 brackets of the deep one. The seed
  // of twenty nines is too large for a 64-bit integer and is refused like a fraction. A key given
  // twice is refused even when both values agree, and -s counts as giving system, whichever of the
  // two comes first.
  const Case cases[] = {
      {{"ask", "-o", "temprature", "0.2", "hi"},
       refused("--option takes one of the request's keys (" + keys + "), not 'temprature'")},
      {{"ask", "-o", "model", "gpt-4o", "hi"},
       refused("--option takes one of the request's keys (" + keys + "), not 'model'")},
      {{"ask", "-o", "max_tokens", "1.5", "hi"},
       refused("--option max_tokens takes a whole number, such as 256, not '1.5'")},
      {{"ask", "-o", "seed", "99999999999999999999", "hi"},
       refused("--option seed takes a whole number, such as 256, not '99999999999999999999'")},
      {{"ask", "-o", "temperature", "warm", "hi"},
       refused("--option temperature takes a number, such as 0.7, not 'warm'")},
      {{"ask", "-o", "logprobs", "yes", "hi"},
       refused("--option logprobs takes true or false, not 'yes'")},
      {{"ask", "-o", "stop", "END", "hi"},
       refused(R"(--option stop takes JSON text, such as "a" or ["a","b"], not 'END')")},
      {{"ask", "-o", "reasoning", "[]", "hi"},
       refused(R"(--option reasoning takes a JSON object, such as {"a":1}, not '[]')")},
      {{"ask", "-o", "tools", "[1]", "hi"},
       refused(R"(--option tools takes a JSON array of objects, such as [{"a":1}], not '[1]')")},
      {{"ask", "-o", "logit_bias", R"({"7":"x"})", "hi"},
       refused(
           R"(--option logit_bias takes a JSON object of numbers, such as {"a":1.5}, not '{"7":"x"}')")},
      {{"ask", "-o", "models", R"(["a",1])", "hi"},
       refused(
           R"(--option models takes a JSON array of strings, such as ["a","b"], not '["a",1]')")},
      {{"ask", "-o", "stop", deep, "hi"},
       refused(R"(--option stop takes JSON text, such as "a" or ["a","b"], not ')" + deep + "'")},
      {{"ask", "-o", "top_k", "4", "-o", "top_k", "4", "hi"},
       refused("top_k is given twice; it takes one value")},
      {{"ask", "-s", "Be brief.", "-o", "system", "Be long.", "hi"},
       refused("system is given twice; it takes one value")},
      {{"ask", "-o", "system", "Be long.", "-s", "Be brief.", "hi"},
       refused("system is given twice; it takes one value")},
      {{"ask", "hi", "-o", "seed"}, refused("--option needs a value: KEY VALUE")},
      {{"chat", "-u", "-o", "n", "two"},
       refused("--option n takes a whole number, such as 256, not 'two'", "chat")},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    // Chat asks for the broker's health when it starts. With an answer ready, a chat that got past
    // its arguments would leave a request behind and fail the check below.
    broker->reply("health", Reply::result({{"status", "ok"}}));
    // Uses at(), so each case needs at least four arguments. The cut to 20 characters bounds what
    // a long argument could add to the label.
    const std::string label = c.args.at(2) + " " + c.args.at(3).substr(0, 20);
    expect_shown(run_on_broker(c.args, {.stdin_data = "hi\n"}), {"", c.err, 2}, label);
    EXPECT_TRUE(broker->requests().empty()) << label;
  }
}

// -u: standard output keeps the reply alone; one line on standard error says what the reply
// says of itself, and leaves out what it does not.
TEST_F(BrokerTest, AskWithUsageWritesOneLineOnStandardError) {
  // Shared by the plain run in the table and the --json run at the end, which must both give the
  // same usage line.
  const Json full = {{"content", "Hello"},
                     {"model", "gpt-4o-mini"},
                     {"provider", "openrouter"},
                     {"finish_reason", "stop"},
                     {"usage",
                      {{"prompt_tokens", 12},
                       {"completion_tokens", 40},
                       {"total_tokens", 52},
                       {"cost", 0.00012}}}};
  struct Case {
    std::string name;
    Json reply;
    std::string line;
  };
  // Each part of the line stands only if the reply has a usable value for it. When usage has no
  // cost, the one in x_rizoduro is shown, and a cost of 0 still counts as known. The string "12",
  // the count -1 and the cost "free" are dropped without an error, which leaves just the model.
  // When no part is left, the line says so instead of being empty.
  const Case cases[] = {
      {"a full reply", full,
       "model gpt-4o-mini via openrouter, 12 prompt + 40 completion tokens, finished: stop, "
       "cost 0.00012\n"},
      {"a bare reply", {{"content", "Hello"}}, "no usage reported\n"},
      {"the provider, one count, the broker's cost",
       {{"content", "Hello"},
        {"provider", "groq"},
        {"usage", {{"completion_tokens", 3}}},
        {"x_rizoduro", {{"cost", 0}, {"backend", "b"}}}},
       "via groq, 3 completion tokens, cost 0\n"},
      {"counts and cost that are no such thing",
       {{"content", "Hello"},
        {"model", "m"},
        {"usage", {{"prompt_tokens", "12"}, {"completion_tokens", -1}, {"cost", "free"}}}},
       "model m\n"},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("ai.chat", Reply::result(c.reply));
    expect_shown(run_on_broker({"ask", "-u", "hi"}), {"Hello\n", c.line, 0}, c.name);
    EXPECT_EQ(bodies(*broker), std::vector<std::string>{turn(R"("hi")")}) << c.name;
  }

  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  broker->reply("ai.chat", Reply::result(full));
  // With --json the usage line still goes to standard error, so standard output remains one JSON
  // value that a program can parse.
  const RunResult json = run_on_broker({"--json", "ask", "--usage", "hi"});
  EXPECT_EQ(printed_json(json.out), full);
  EXPECT_EQ(json.err,
            "model gpt-4o-mini via openrouter, 12 prompt + 40 completion tokens, finished: stop, "
            "cost 0.00012\n");
  EXPECT_EQ(json.exit_code, 0);
}

// What a terminal got, each unbroken run of waiting lines folded into "<waiting>"; the lines of
// a run must count the seconds up from 1.
std::string waits_folded(const std::string& output) {
  // The carriage return and the escape byte stand in the pattern as themselves; only the bracket
  // and the parentheses are escaped for the regex. The group captures the seconds.
  static const std::regex drawn("\r\x1b\\[Kauto: waiting for the reply \\((\\d+)s\\)");
  std::string folded;
  std::size_t end = 0;
  int second = 0;
  for (std::sregex_iterator it(output.begin(), output.end(), drawn), last; it != last; ++it) {
    const auto at = static_cast<std::size_t>(it->position());
    // Text between two matches ends a run and starts another. The test for second == 0 catches a
    // first match at position 0, where at equals end although no run has begun. For example, "a",
    // the lines for 1s and 2s, then "b" fold to "a<waiting>b".
    if (at != end || second == 0) {
      folded += output.substr(end, at - end) + "<waiting>";
      second = 0;
    }
    EXPECT_EQ((*it)[1].str(), std::to_string(++second)) << output;
    end = at + static_cast<std::size_t>(it->length());
  }
  return folded + output.substr(end);
}

// A reply that takes its time: on a terminal, a line on standard error counts the seconds and
// is gone before the reply; into a pipe nothing shows. (A terminal as standard input is not
// read when words are given: the ask below would wait for typing otherwise.)
TEST_F(BrokerTest, AWaitForAReplyShowsOnATerminalAndNowhereElse) {
  // The delay passes the one-second mark, so at least one waiting line is drawn. The model name
  // carries an escape sequence, which the usage line must spell out as the visible text \x1b[2J
  // and not send to the terminal.
  const Reply slow = Reply::result({{"content", "Hello"}, {"model", "m\x1b[2J"}}).delayed(1500ms);
  broker->reply("ai.chat", slow);
  kwel::testing::PtyProgram asking(program, {"--socket", broker->socket_path(), "ask", "-u", "hi"});
  EXPECT_EQ(asking.wait_exit(20s), 0);
  // The erase sequence stands directly before the reply, so no part of the waiting line stays on
  // screen. The terminal turns each "\n" into "\r\n".
  EXPECT_EQ(waits_folded(asking.output()), "<waiting>\r\x1b[KHello\r\nmodel m\\x1b[2J\r\n");

  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  broker->reply("health", Reply::result({{"status", "ok"}}));
  broker->reply("ai.chat", slow);
  kwel::testing::PtyProgram chatting(program, {"--socket", broker->socket_path(), "chat"},
                                     {{"TERM", "xterm"}});
  // Typing starts only once the prompt is there, which keeps the order of the echoed text fixed
  // for the full comparison below.
  ASSERT_TRUE(chatting.wait_for("---\r\n\r\n" + kPasteOn + "You: ", 10s)) << chatting.output();
  // On a terminal a reply is rendered, on the line after "Assistant:".
  ASSERT_TRUE(type_line(chatting, "hi", "Assistant:\r\nHello\r\n\r\n" + kPasteOn + "You: "));
  ASSERT_TRUE(type_line(chatting, "quit", ""));
  EXPECT_EQ(chatting.wait_exit(10s), 0);
  // The whole transcript is compared, so a stray byte anywhere fails. kPasteOn comes before each
  // prompt and kPasteOff follows the line typed, ahead of any waiting line or reply.
  EXPECT_EQ(waits_folded(chatting.output()),
            "AI Broker CLI — Interactive Chat (server: ok)\r\nModel: auto\r\n"
            "Type 'quit' or 'exit' to end, or press Ctrl-C.\r\n---\r\n"
            "\r\n" +
                kPasteOn + "You: hi\r\n" + kPasteOff +
                "<waiting>\r\x1b[K\r\nAssistant:\r\nHello\r\n\r\n" + kPasteOn + "You: quit\r\n" +
                kPasteOff + "Goodbye!\r\n");

  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  broker->reply("ai.chat", slow);
  expect_shown(run_on_broker({"ask", "hi"}), {"Hello\n", "", 0}, "into a pipe");
}

// The waiting line on an 80-column terminal: a long model name is cut so that the line fits
// in 79 columns with its seconds; Ctrl-C erases it, and the interrupt still ends the run.
TEST_F(BrokerTest, TheWaitingLineFitsTheWindowAndGoesOnCtrlC) {
  const std::string model(150, 'm');
  const std::string rest = ": waiting for the reply (1s)";
  // The text in rest is 28 characters long, which leaves 79 - 28 = 51 for the model name. That
  // holds while the seconds have one digit, as they do in both runs. Unlike rest, which is
  // searched for as plain text, this is a regex and needs its brackets escaped.
  const std::string drawn =
      "\r\x1b\\[K" + model.substr(0, 79 - rest.size()) + ": waiting for the reply \\(\\d+s\\)";
  broker->reply("ai.chat", Reply::result({{"content", "Hello"}}).delayed(1500ms));
  kwel::testing::PtyProgram asking(program,
                                   {"--socket", broker->socket_path(), "ask", "-m", model, "hi"});
  EXPECT_EQ(asking.wait_exit(20s), 0);
  // The match must cover the entire output: one or more waiting lines, the erase, then the reply.
  EXPECT_TRUE(std::regex_match(asking.output(), std::regex("(" + drawn + ")+\r\x1b\\[KHello\r\n")))
      << asking.output();

  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  // The reply is held back for longer than both 10-second waits below, so the run cannot pass by
  // simply finishing.
  broker->reply("ai.chat", Reply::result({{"content", "late"}}).delayed(20s));
  kwel::testing::PtyProgram interrupted(
      program, {"--socket", broker->socket_path(), "ask", "-m", model, "hi"});
  // The key is sent only after a waiting line has been drawn; before that there would be nothing
  // to erase.
  ASSERT_TRUE(interrupted.wait_for(rest, 10s)) << interrupted.output();
  interrupted.write("\x03");
  // An end by signal is reported as 128 plus its number, and SIGINT is 2.
  EXPECT_EQ(interrupted.wait_exit(10s), 128 + 2);
  // The terminal may echo the key before the line is erased.
  EXPECT_TRUE(
      std::regex_match(interrupted.output(), std::regex("(" + drawn + ")+(\\^C)?\r\x1b\\[K")))
      << interrupted.output();
}

// A read error is not the end of the prompt: nothing is sent on a prompt cut short.
TEST_F(BrokerTest, AskFailsWhenStandardInputCannotBeRead) {
  // After -c and the script, sh takes the next argument as $0, here the program, and the rest as
  // "$@". The exec replaces the shell, so the exit code is the program's own. Standard input is
  // the root directory, which opens without trouble but fails when read.
  const auto result = kwel::testing::run_program(
      "/bin/sh",
      {"-c", R"(exec "$0" "$@" < /)", program, "--socket", broker->socket_path(), "ask"});
  expect_shown(result, {"", "Error: Failed to read standard input\n", 1}, "a directory");
  EXPECT_TRUE(broker->requests().empty());
}

TEST_F(BrokerTest, AskWithJsonPrintsTheResultAsReceived) {
  // Mixes members that ask has no other use for, a null, a nested list and an array of mixed
  // types, to show that none is lost or changed on the way through.
  const Json result = {{"content", "hi"},
                       {"usage", {{"total_tokens", 3}}},
                       {"choices", {{{"index", 0}, {"logprobs", nullptr}}}},
                       {"x_cache", {true, 1.25}}};
  broker->reply("ai.chat", Reply::result(result));
  const RunResult json = run_on_broker({"ask", "--json", "hello", "there"});
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(printed_json(json.out), result);
  EXPECT_EQ(bodies(*broker), std::vector<std::string>{turn(R"("hello there")")});

  // Asking for JSON does not lift the check on the reply: content that is an integer is refused as
  // in plain output, and nothing of the result is printed.
  broker = FakeDaemon::on_unix(dir.file("broker.sock"));
  broker->reply("ai.chat", Reply::result({{"content", 5}, {"id", "x"}}));
  expect_shown(run_on_broker({"--json", "ask", "hi"}),
               {"",
                "Error: Deserialization error: Failed to deserialize result: content: expected a "
                "string, found an integer\n",
                1},
               "unreadable");
}

}  // namespace
}  // namespace kwel::cli::test
