// --json: each result as the broker sent it, unknown keys included, and every failure exactly
// as the text form reports it.
#include <functional>
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// One successful run. The script is a function and not a fixed setup because each case needs two
// daemons with the same replies, one for the --json run and one for the text run.
struct JsonCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(FakeDaemon&)> script;
  Json printed;
};

// Runs each command with --json, compares the parsed output with what the daemon was told to send,
// then repeats it as text to compare the requests.
TEST_F(BrokerTest, JsonPrintsEachResultAsReceived) {
  const Json health = {{"status", "ok"}, {"uptime_s", 12}, {"build", {{"rev", "a1"}}}};
  const Json mcp = {
      {"status", "ok"}, {"server_count", 2}, {"tool_count", 5}, {"servers", {"fs", "web"}}};
  // The count is the largest signed 64-bit integer. Passing it through a double would round it to
  // 9223372036854775808, so it shows whether integers are kept exact.
  const Json metrics = {{"requests_total", 9223372036854775807LL},
                        {"errors_total", 1},
                        {"unique_ips", 3},
                        {"p99_ms", 12.5},
                        {"by_route", {{"/v1/chat", 40}}}};
  const Json models = Json::parse(R"({"models":[
      {"id":"gpt-x","display_name":"GPT X","tier":"premium","context_window":8192,
       "backends":[{"provider":"p","input_cost":3,"region":"eu"}],"capabilities":["chat"],
       "aliases":["x"]},
      {"id":"b","added":{"by":"ops","at":null}}],"next":"abc","total":2})");
  // The list mixes objects with a string and a null; the printed document must keep them all, in
  // place.
  const Json tools = Json::parse(
      R"({"count":3,"tools":["x",{"name":"a","server":"s","schema":{"type":"object"}},null],
          "servers":{"s":"up"}})");
  const JsonCase cases[] = {
      {"health",
       {"--json", "health"},
       [&](FakeDaemon& d) {
         d.reply("health", Reply::result(health));
         d.reply("mcp.health", Reply::result(mcp));
         d.reply("metrics.get", Reply::result(metrics));
       },
       {{"health", health}, {"mcp_health", mcp}, {"metrics", metrics}}},
      // Where the report would say "not available", the document holds null.
      {"health with mcp and metrics failing",
       {"health", "--json"},
       [&](FakeDaemon& d) {
         // No reply is scripted for mcp.health, and the metrics.get result has 1.5 as
         // requests_total. Both parts print as null while the run still exits with 0.
         d.reply("health", Reply::result(Json::object()));
         d.reply("metrics.get", Reply::result({{"requests_total", 1.5}, {"unique_ips", 2}}));
       },
       {{"health", Json::object()}, {"mcp_health", nullptr}, {"metrics", nullptr}}},
      {"no subcommand",
       {"--json"},
       [&](FakeDaemon& d) {
         // Without a subcommand the document has the same three parts as health, and a reply with
         // HTTP status 500 makes its part null.
         d.reply("health", Reply::result(health));
         d.reply("mcp.health", Reply::body("no", 500));
         d.reply("metrics.get", Reply::result(metrics));
       },
       {{"health", health}, {"mcp_health", nullptr}, {"metrics", metrics}}},
      {"models",
       {"--json", "models"},
       [&](FakeDaemon& d) { d.reply("models.list", Reply::result(models)); },
       models},
      {"tools",
       {"tools", "--json"},
       [&](FakeDaemon& d) { d.reply("mcp.list_tools", Reply::result(tools)); },
       tools},
  };
  for (const auto& c : cases) {
    // A new daemon for each run means that bodies() holds the requests of that run alone.
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    c.script(*broker);
    const RunResult json = run_on_broker(c.args);
    EXPECT_EQ(json.err, "") << c.name;
    EXPECT_EQ(json.exit_code, 0) << c.name;
    EXPECT_EQ(printed_json(json.out), c.printed) << c.name;

    // The same calls as the text form makes, in the same order.
    const auto sent = bodies(*broker);
    // The requests of the first run were copied into `sent` before this line, since replacing the
    // daemon drops its record.
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    c.script(*broker);
    std::vector<std::string> text_args;
    for (const auto& arg : c.args) {
      // The flag is removed wherever it stands, because the cases put it both before and after the
      // command. For the case without a subcommand this leaves no arguments at all.
      if (arg != "--json") text_args.push_back(arg);
    }
    EXPECT_EQ(run_on_broker(text_args).exit_code, 0) << c.name;
    EXPECT_EQ(sent, bodies(*broker)) << c.name;
  }
}

// One failing command, given as a single word so that the test can run it with and without --json.
struct FailureCase {
  std::string name;
  std::string command;
  std::function<void(FakeDaemon&)> script;
};

// The expected error is not spelled out: the text run supplies it, and the --json run must print
// the same error line, nothing on standard output, and exit with 1.
TEST_F(BrokerTest, JsonFailsWhereTheTextFormFailsAndPrintsNothing) {
  const FailureCase cases[] = {
      {"health refused", "health",
       [](FakeDaemon& d) { d.reply("health", Reply::error(7, "not ready")); }},
      {"health unreadable", "health",
       [](FakeDaemon& d) { d.reply("health", Reply::result({{"status", 5}})); }},
      {"health hung up", "health",
       [](FakeDaemon& d) { d.reply("health", Reply::close_before_answer()); }},
      {"models unreadable", "models",
       [](FakeDaemon& d) {
         d.reply("models.list", Reply::result(Json::parse(R"({"models":[{"id":1}]})")));
       }},
      {"models capabilities with a null", "models",
       [](FakeDaemon& d) {
         // A null among the capabilities fails the whole command, so --json still checks the types
         // of a result that it prints as received.
         d.reply("models.list",
                 Reply::result(Json::parse(R"({"models":[{"capabilities":["a",null]}]})")));
       }},
      {"tools not an object", "tools",
       [](FakeDaemon& d) { d.reply("mcp.list_tools", Reply::result(Json::array({1, 2}))); }},
      {"tools refused", "tools",
       [](FakeDaemon& d) { d.reply("mcp.list_tools", Reply::error(-1, "")); }},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    c.script(*broker);
    const RunResult text = run_on_broker({c.command});
    // The text run is the reference, so it must itself fail with empty output. ASSERT stops the
    // test here, as comparing against a run that succeeded would prove nothing.
    ASSERT_EQ(text.out, "") << c.name;
    ASSERT_EQ(text.exit_code, 1) << c.name;
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    c.script(*broker);
    expect_shown(run_on_broker({"--json", c.command}), {"", text.err, 1}, c.name);
  }
  // No broker at all.
  const auto absent = run({"--socket", dir.file("absent.sock"), "models"});
  // Both runs name the same socket path, so an error that mentions the path still matches.
  expect_shown(run({"--socket", dir.file("absent.sock"), "models", "--json"}), {"", absent.err, 1},
               "no broker");
}

}  // namespace
}  // namespace kwel::cli::test
