#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

const std::string report =
    "Server status: ok\n"
    "MCP status: ok (1 servers, 2 tools)\n"
    "Metrics: 10 requests, 1 errors, 3 unique IPs\n";

void script_healthy(FakeDaemon& broker) {
  broker.reply("health", Reply::result({{"status", "ok"}}));
  broker.reply("mcp.health",
               Reply::result({{"status", "ok"}, {"server_count", 1}, {"tool_count", 2}}));
  broker.reply("metrics.get",
               Reply::result({{"requests_total", 10}, {"errors_total", 1}, {"unique_ips", 3}}));
}

std::string usage_error(const std::string& message, const std::string& usage) {
  return "error: " + message + "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n";
}

const std::string top_usage = "kwel_rizoduro [OPTIONS] [COMMAND]";

const std::string top_help =
    "AI Broker — intelligent LLM request routing with OpenAI-compatible API\n"
    "\n"
    "Usage: kwel_rizoduro [OPTIONS] [COMMAND]\n"
    "\n"
    "Commands:\n"
    "  chat    Start interactive chat session\n"
    "  models  List available models\n"
    "  tools   List MCP tools\n"
    "  tool    Call an MCP tool (placeholder)\n"
    "  health  Check server health\n"
    "  status  Show whether the broker's service is running\n"
    "  ask     Ask a model once and print only its reply\n"
    "  help    Print this message or the help of the given subcommand\n"
    "\n"
    "Options:\n"
    "      --start            Register all components with kwel_proc and start them\n"
    "      --stop             Stop all components via kwel_proc\n"
    "      --socket <SOCKET>  Unix socket path for the AI Broker server\n"
    "  -m, --model <MODEL>    Model to use (for chat)\n"
    "      --json             Print the result as JSON, as the daemon sent it\n"
    "  -h, --help             Print help\n";

const std::string chat_help =
    "Start interactive chat session\n"
    "\n"
    "Usage: kwel_rizoduro chat [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --socket <SOCKET>  Unix socket path for the AI Broker server\n"
    "  -m, --model <MODEL>    Model to use [default: auto]\n"
    "      --json             Print the result as JSON, as the daemon sent it\n"
    "  -h, --help             Print help\n";

const std::string tool_help =
    "Call an MCP tool (placeholder)\n"
    "\n"
    "Usage: kwel_rizoduro tool [OPTIONS] <NAME> [ARGS]\n"
    "\n"
    "Arguments:\n"
    "  <NAME>  Tool name\n"
    "  [ARGS]  Tool arguments as JSON [default: {}]\n"
    "\n"
    "Options:\n"
    "      --socket <SOCKET>  Unix socket path for the AI Broker server\n"
    "  -m, --model <MODEL>    Model to use (for chat)\n"
    "      --json             Print the result as JSON, as the daemon sent it\n"
    "  -h, --help             Print help\n";

TEST_F(BrokerTest, CommandLineChoosesTheActionAndTheSocket) {
  const std::string live = broker->socket_path();
  const std::string absent = dir.file("absent.sock");
  const std::string refused = "Error: Connection error: Failed to connect to " + absent +
                              ": No such file or directory (errno 2)\n";
  const std::vector<std::string> health_calls = {request("health", 1), request("mcp.health", 2),
                                                 request("metrics.get", 3)};
  const auto placeholder_for = [](const std::string& name) {
    return "Tool calling via CLI is not yet supported for '" + name + "'.\nUse the /mcp/tools/" +
           name + " REST endpoint via kwel_rizoduro_ui or curl.\n";
  };
  const std::string placeholder = placeholder_for("x y");
  const std::string tool_usage = "kwel_rizoduro tool [OPTIONS] <NAME> [ARGS]";
  struct Case {
    std::vector<std::string> args;
    Shown shown;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {{"--socket", live, "health"}, {report, "", 0}, health_calls},
      {{"health", "--socket", live}, {report, "", 0}, health_calls},
      {{"--socket", live}, {report, "", 0}, health_calls},
      {{"--socket", absent, "health", "--socket", live}, {report, "", 0}, health_calls},
      {{"--socket", live, "health", "--socket", absent}, {"", refused, 1}, {}},
      {{"-m", "a", "--socket", live, "models", "-m", "b"},
       {"Available Models:\n---\n  (no models configured)\n", "", 0},
       {request("models.list", 1)}},
      {{"--socket", live, "tool", "x y"}, {placeholder, "", 0}, {}},
      {{"tool", "x y", "not json", "--socket", live}, {placeholder, "", 0}, {}},
      {{"--socket", live, "tool", "--", "-x"}, {placeholder_for("-x"), "", 0}, {}},
      {{"--model=a", "--socket=" + live, "models", "-mb"},
       {"Available Models:\n---\n  (no models configured)\n", "", 0},
       {request("models.list", 1)}},
      {{"tool", "a", "b", "c"},
       {"", usage_error("unexpected argument 'c' found", tool_usage), 2},
       {}},
      {{"health", "--socket"},
       {"",
        usage_error("a value is required for '--socket <SOCKET>' but none was supplied",
                    "kwel_rizoduro health [OPTIONS]"),
        2},
       {}},
      {{"nope"}, {"", usage_error("unrecognized subcommand 'nope'", top_usage), 2}, {}},
      {{"--socket", absent, "tool", "x y"}, {"", refused, 1}, {}},
      {{"--version"}, {"", usage_error("unexpected argument '--version' found", top_usage), 2}, {}},
      {{"-V"}, {"", usage_error("unexpected argument '-V' found", top_usage), 2}, {}},
      {{"--socket", live, "health", "--start"},
       {"", usage_error("unexpected argument '--start' found", "kwel_rizoduro health [OPTIONS]"),
        2},
       {}},
      {{"--socket", live, "--socket", live, "health"},
       {"",
        usage_error("the argument '--socket <SOCKET>' cannot be used multiple times", top_usage),
        2},
       {}},
      {{"--start=false"},
       {"", usage_error("the argument '--start' takes no value, but 'false' was given", top_usage),
        2},
       {}},
      {{"tool"},
       {"", usage_error("the argument '<NAME>' is required but was not given", tool_usage), 2},
       {}},
      {{"health", "models"},
       {"", usage_error("unexpected argument 'models' found", "kwel_rizoduro health [OPTIONS]"), 2},
       {}},
      {{"--socket", "/tmp/\xff.sock", "health"},
       {"", usage_error("argument 2 is not valid UTF-8", top_usage), 2},
       {}},
      {{"help", "nope"},
       {"", usage_error("unrecognized subcommand 'nope'", "kwel_rizoduro help [COMMAND]"), 2},
       {}},
      {{"help"}, {top_help, "", 0}, {}},
      {{"--help"}, {top_help, "", 0}, {}},
      {{"help", "chat"}, {chat_help, "", 0}, {}},
      {{"chat", "-h"}, {chat_help, "", 0}, {}},
      {{"help", "tool"}, {tool_help, "", 0}, {}},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A fresh broker for each case, so its requests are that case's alone.
    broker = FakeDaemon::on_unix(live);
    script_healthy(*broker);
    broker->reply("models.list", Reply::result(Json::object()));
    const auto label = "case " + std::to_string(index++);
    expect_shown(run(c.args), c.shown, label);
    EXPECT_EQ(bodies(*broker), c.requests) << label;
  }
}

TEST_F(BrokerTest, NoArgumentsReportsHealthOnTheDefaultSocket) {
  const std::string socket_dir = dir.file("sockets");
  std::filesystem::create_directories(socket_dir + "/kwel_rizoduro");
  auto default_broker = FakeDaemon::on_unix(socket_dir + "/kwel_rizoduro/rpc.sock");
  script_healthy(*default_broker);

  expect_shown(run({}, {.env = {{"KWEL_SOCKET_DIR", socket_dir}}}), {report, "", 0},
               "no arguments");
  EXPECT_EQ(bodies(*default_broker),
            (std::vector<std::string>{request("health", 1), request("mcp.health", 2),
                                      request("metrics.get", 3)}));
}

// A command line shaped like the program's next additions: a global flag, a subcommand with
// its own option and a variadic positional. Each reaches the run settled, by name.
TEST(CommandLineTableTest, ParsesAGlobalFlagAnOwnOptionAndAVariadicPositional) {
  static constexpr Option options[] = {
      {.long_name = "start", .help = "Start it"},
      {.long_name = "json", .help = "Print JSON", .global = true},
      {.short_name = 'm',
       .long_name = "model",
       .value_name = "MODEL",
       .help = "Model to use",
       .global = true},
  };
  static constexpr Option ask_options[] = {
      {.short_name = 'm',
       .long_name = "model",
       .value_name = "MODEL",
       .help = "Model to ask",
       .default_value = "auto"},
  };
  static constexpr Positional ask_positionals[] = {
      {.name = "PROMPT", .help = "The prompt's words", .variadic = true},
  };
  static constexpr Positional pick_positionals[] = {
      {.name = "NAME", .help = "What to pick", .required = true},
      {.name = "MORE", .help = "Anything else", .required = true, .variadic = true},
  };
  static constexpr Command commands[] = {
      {.name = "ask", .about = "Ask once", .options = ask_options, .positionals = ask_positionals},
      {.name = "pick", .about = "Pick one", .positionals = pick_positionals},
      {.name = "status", .about = "Show the status"},
  };
  static constexpr CommandLine line{.program = "prog",
                                    .about = "A program",
                                    .options = options,
                                    .commands = commands,
                                    .bare_command = "status"};
  // The run as the handlers see it: the subcommand, then each value by name.
  const auto settled = [](const Cli& cli) {
    std::string text = cli.command == nullptr ? "-" : std::string(cli.command->name);
    for (const auto& given : cli.given) {
      text += " " + std::string(given.name);
      for (std::size_t i = 0; i < given.words.size(); ++i) {
        text += (i == 0 ? "=" : ",") + given.words[i];
      }
    }
    return text;
  };
  const std::string ask_usage = "prog ask [OPTIONS] [PROMPT]...";
  struct Case {
    std::vector<std::string> args;
    Shown shown;  // out holds the settled run when the parse succeeds
  };
  const Case cases[] = {
      {{}, {"-", "", 0}},
      {{"--json", "-m", "x"}, {"- json model=x", "", 0}},
      {{"ask"}, {"ask model=auto", "", 0}},
      {{"--json", "ask", "two", "words", "--", "-x"},
       {"ask json model=auto PROMPT=two,words,-x", "", 0}},
      {{"ask", "--json", "word"}, {"ask json model=auto PROMPT=word", "", 0}},
      {{"-m", "x", "ask"}, {"ask model=x", "", 0}},
      {{"-m", "x", "ask", "--model=y"}, {"ask model=y", "", 0}},
      {{"-m", "x", "status", "--json"}, {"status model=x json", "", 0}},
      {{"pick", "a", "b", "c"}, {"pick NAME=a MORE=b,c", "", 0}},
      {{"pick", "a"},
       {"",
        usage_error("the argument '<MORE>...' is required but was not given",
                    "prog pick [OPTIONS] <NAME> <MORE>..."),
        2}},
      {{"--json", "ask", "--json"}, {"ask json model=auto", "", 0}},
      {{"ask", "--json", "--json"},
       {"", usage_error("the argument '--json' cannot be used multiple times", ask_usage), 2}},
      {{"ask", "--start"}, {"", usage_error("unexpected argument '--start' found", ask_usage), 2}},
      {{"help", "ask"},
       {"Ask once\n"
        "\n"
        "Usage: prog ask [OPTIONS] [PROMPT]...\n"
        "\n"
        "Arguments:\n"
        "  [PROMPT]...  The prompt's words\n"
        "\n"
        "Options:\n"
        "      --json           Print JSON\n"
        "  -m, --model <MODEL>  Model to ask [default: auto]\n"
        "  -h, --help           Print help\n",
        "", 0}},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    const auto cli = parse_cli(line, c.args, out, err);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(cli ? settled(*cli) : out.str(), c.shown.out) << label;
    EXPECT_EQ(err.str(), c.shown.err) << label;
    EXPECT_EQ(cli ? 0 : cli.error(), c.shown.status) << label;
  }
}

// --start wins over --stop and over any subcommand; the broker is never contacted.
TEST_F(BrokerTest, StartGoesOnlyToTheSupervisor) {
  script_healthy(*broker);
  const std::vector<std::vector<std::string>> command_lines = {
      {"--start", "--stop"},
      {"--start", "health", "--socket", broker->socket_path()},
  };
  for (const auto& args : command_lines) {
    // A supervisor that knows no method: the start gets as far as registering the first action.
    auto supervisor = FakeDaemon::on_unix(dir.file("proc.sock"));
    const auto result = run(args, {.env = {{"KWEL_PROC_SOCKET", supervisor->socket_path()}}});
    expect_shown(
        result,
        {"",
         "Error: action_set failed for kwel_rizoduro_server: RPC error -32601: Method not found\n",
         1},
        args.at(1));
    EXPECT_EQ(supervisor->methods(),
              (std::vector<std::string>{"secret.get", "secret.get", "secret.get", "secret.get",
                                        "action.set"}));
  }
  EXPECT_TRUE(broker->requests().empty());
}

// The report is made but lost; the chat stops at its first prompt instead of sending.
TEST_F(BrokerTest, OutputThatCannotBeWrittenFailsTheRun) {
  for (const std::string command : {"health", "chat"}) {
    broker = FakeDaemon::on_unix(broker->socket_path());
    script_healthy(*broker);
    const auto result = kwel::testing::run_program(
        "/bin/sh",
        {"-c", R"(exec "$0" "$@" >/dev/full)", program, "--socket", broker->socket_path(), command},
        {.stdin_data = "hi\n"});
    expect_shown(result, {"", "Error: Failed to write to standard output\n", 1}, command);
    EXPECT_EQ(broker->methods().size(), command == "health" ? 3u : 1u) << command;
  }
}

// With one free descriptor the loader still works but the reactor cannot be made; the
// command line (here a usage error) is never looked at.
TEST(RuntimeTest, RuntimeThatCannotBeBuiltIsAnAbnormalStop) {
#ifdef KWEL_SANITIZED
  GTEST_SKIP() << "sanitizer runtimes need descriptors of their own";
#endif
  const auto result = kwel::testing::run_program(
      "/bin/sh", {"-c", R"(ulimit -n 4 && exec "$0" "$@")", program, "--version"});
  expect_shown(result,
               {"",
                "kwel_rizoduro: abnormal termination: Failed building the Runtime: epoll: Too many "
                "open files [system:24]\n",
                101},
               "four descriptors");
}

}  // namespace
}  // namespace kwel::cli::test
