// ask: one chat turn, the prompt from the words or from standard input, the reply alone.
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// The body a chat turn sends for one user message; `content` is a JSON string as written.
std::string turn(const std::string& content, const std::string& model = "auto") {
  return request(
      "ai.chat", 1,
      R"({"model":")" + model + R"(","messages":[{"content":)" + content + R"(,"role":"user"}]})");
}

struct AskCase {
  std::string name;
  std::vector<std::string> args;
  std::string typed;  // standard input
  Reply reply;
  Shown shown;
  std::vector<std::string> requests;
};

TEST_F(BrokerTest, AskSendsOneTurnAndPrintsOnlyTheReply) {
  const Reply hello = Reply::result({{"content", "Hello.\nBye."}, {"model", "m"}});
  const AskCase cases[] = {
      {"words joined by single spaces",
       {"ask", "what", "is", " a  b ", "--", "-x"},
       "ignored\n",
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
      {"empty standard input", {"ask"}, "", hello, {"Hello.\nBye.\n", "", 0}, {turn(R"("")")}},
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
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    broker->reply("ai.chat", c.reply);
    expect_shown(run_on_broker(c.args, {.stdin_data = c.typed}), c.shown, c.name);
    EXPECT_EQ(bodies(*broker), c.requests) << c.name;
  }
}

// A read error is not the end of the prompt: nothing is sent on a prompt cut short.
TEST_F(BrokerTest, AskFailsWhenStandardInputCannotBeRead) {
  const auto result = kwel::testing::run_program(
      "/bin/sh",
      {"-c", R"(exec "$0" "$@" < /)", program, "--socket", broker->socket_path(), "ask"});
  expect_shown(result, {"", "Error: Failed to read standard input\n", 1}, "a directory");
  EXPECT_TRUE(broker->requests().empty());
}

TEST_F(BrokerTest, AskWithJsonPrintsTheResultAsReceived) {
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
