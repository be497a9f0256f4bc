/*
 * Runs the models and tools commands against a fake daemon and compares the complete standard
 * output, standard error and exit code. Each case gives one reply and the listing it must produce,
 * from ordinary results through missing, mistyped and oddly laid out ones. A new daemon is started
 * for each case, so the check on its request bodies also proves that one listing makes exactly one
 * call.
 */
#include <string>
#include <vector>

#include "program.hpp"

namespace kwel::cli::test {
namespace {

// The reply goes to the method that belongs to `command`; `shown` holds the output, the error text
// and the exit code, in that order.
struct ListingCase {
  std::string name;
  std::string command;
  Reply reply;
  Shown shown;
};

TEST_F(BrokerTest, ListingsPrintWhatTheBrokerSent) {
  const std::string models_head = "Available Models:\n---\n";
  const std::string tools_head = "Available MCP Tools:\n---\n";
  // Splices the result into the response as raw text. A Json value could not carry the odd spacing
  // or the repeated key that some cases are about.
  const auto sent = [](const std::string& result) {
    return Reply::body(R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}");
  };
  // Missing parts do not fail a listing: a model without an id prints as unknown, an empty
  // display_name drops the parentheses, and no tier leaves []. A model id of the wrong type is an
  // error, but a tool name of the wrong type prints as unknown. The tools result claims a count of
  // 9 and lists six items, and six lines are printed. When "models" occurs twice, the last list
  // wins.
  const ListingCase cases[] = {
      {"models",
       "models",
       Reply::result(Json::parse(R"({"models":[
           {"id":"gpt-x","display_name":"GPT X","tier":"premium","context_window":8192,
            "backends":[{"provider":"p","input_cost":3}],"capabilities":["chat"]},
           {"id":"b","display_name":""},
           {"tier":"t"}]})")),
       {models_head + "  - gpt-x (GPT X) [premium]\n  - b []\n  - unknown [t]\n", "", 0}},
      {"no models",
       "models",
       Reply::result({{"models", Json::array()}}),
       {models_head + "  (no models configured)\n", "", 0}},
      {"models absent",
       "models",
       Reply::result({{"models", nullptr}}),
       {models_head + "  (no models configured)\n", "", 0}},
      {"models unreadable",
       "models",
       Reply::result(Json::parse(R"({"models":[{"id":1}]})")),
       {"",
        "Error: Deserialization error: Failed to deserialize result: models[0].id: expected a "
        "string, found an integer\n",
        1}},
      {"tools",
       "tools",
       Reply::result(Json::parse(R"({"count":9,"tools":[
           "x",
           {"name":5,"server":"s"},
           {"name":"a","server":"b","description":""},
           {"name":"c","server":"d","description":"line1\nline2"},
           {"name":"e","description":7},
           null]})")),
       {tools_head +
            "  - unknown (unknown)\n  - unknown (s)\n  - a (b)\n  - c (d)\n    line1\nline2\n"
            "  - e (unknown)\n  - unknown (unknown)\n",
        "", 0}},
      {"tools absent",
       "tools",
       Reply::result(Json::object()),
       {tools_head + "  (no tools available)\n", "", 0}},
      {"tools failing", "tools", Reply::error(-1, ""), {"", "Error: RPC error -1: \n", 1}},
      // The items are read one by one from the result's text: they must be those that the
      // whole result reads as, whatever its layout.
      {"models spaced out, the list given twice",
       "models",
       sent(
           " { \"models\" : [ {\"id\":\"a\"} ,\n {\"id\":\"b\"} ] , \"models\":[{\"id\":\"c\"}]} "),
       {models_head + "  - c []\n", "", 0}},
      {"models in the array form",
       "models",
       sent(R"([[{"id":"a","tier":"t"}]])"),
       {models_head + "  - a [t]\n", "", 0}},
      {"models beside numbers that underflow",
       "models",
       sent(R"({"models":[{"id":"a","x":1e-400}],"y":1e-400})"),
       {models_head + "  - a []\n", "", 0}},
      {"tools in the array form",
       "tools",
       sent(R"([3,[{"name":"n","server":"s"},"x"]])"),
       {tools_head + "  - n (s)\n  - unknown (unknown)\n", "", 0}},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(dir.file("broker.sock"));
    // Any command other than models is taken as tools, so a case for a third command needs a
    // change here.
    const std::string method = c.command == "models" ? "models.list" : "mcp.list_tools";
    broker->reply(method, c.reply);
    expect_shown(run_on_broker({c.command}), c.shown, c.name);
    EXPECT_EQ(bodies(*broker), std::vector<std::string>{request(method, 1)}) << c.name;
  }
}

}  // namespace
}  // namespace kwel::cli::test
