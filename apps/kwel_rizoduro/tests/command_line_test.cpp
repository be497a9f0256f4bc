/*
 * Checks how command lines are read and what a run does with them, from option parsing to exit
 * status. Most tests start the program against fake daemons and compare its output, status and
 * received calls, while the table test calls parse_cli directly on a small command line of its
 * own. The shared texts at the top are compared whole, so a change of wording or column width in
 * the program must be made here too. In these tests usage errors end with status 2 and failed
 * calls or writes mostly with 1, but an unanswered status call gives 4 and a runtime that cannot
 * start gives 101.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

// The output of a healthy run. Its numbers come from the replies in script_healthy, so the two
// must change together.
const std::string report =
    "Server status: ok\n"
    "MCP status: ok (1 servers, 2 tools)\n"
    "Metrics: 10 requests, 1 errors, 3 unique IPs\n";

// Scripts the three calls that a health report makes. Tests also use it where the broker should
// stay untouched or output is lost, so that a missing reply cannot be the cause of a failure.
void script_healthy(FakeDaemon& broker) {
  broker.reply("health", Reply::result({{"status", "ok"}}));
  broker.reply("mcp.health",
               Reply::result({{"status", "ok"}, {"server_count", 1}, {"tool_count", 2}}));
  broker.reply("metrics.get",
               Reply::result({{"requests_total", 10}, {"errors_total", 1}, {"unique_ips", 3}}));
}

// A usage error as the program shows it: the message, the usage line of the level where it
// happened, and where to read more.
std::string usage_error(const std::string& message, const std::string& command = "") {
  // Commands other than tool and help fall through to the plain "[options]" form. A command with
  // positionals of its own needs an arm here before a case can expect its usage error.
  const std::string usage = command.empty()     ? "kwel_rizoduro [options] [command]"
                            : command == "tool" ? "kwel_rizoduro tool [options] NAME [ARGS]"
                            : command == "help" ? "kwel_rizoduro help [COMMAND]"
                                                : "kwel_rizoduro " + command + " [options]";
  const std::string hint = command.empty()
                               ? "'kwel_rizoduro --help' lists the commands and options.\n"
                               : "'kwel_rizoduro help " + command + "' shows what it takes.\n";
  return "Error: " + message + "\nusage: " + usage + "\n" + hint;
}

// Within each block the descriptions start three columns after the longest entry, so a longer
// command or option name moves every line of its block.
const std::string top_help =
    "AI Broker — intelligent LLM request routing with OpenAI-compatible API\n"
    "\n"
    "usage: kwel_rizoduro [options] [command]\n"
    "\n"
    "commands:\n"
    "  chat     Start interactive chat session\n"
    "  models   List available models\n"
    "  tools    List MCP tools\n"
    "  tool     Call an MCP tool (placeholder)\n"
    "  health   Check server health\n"
    "  status   Show whether the broker's service is running\n"
    "  ask      Ask a model once and print only its reply\n"
    "  help     Show this help, or the help of one command\n"
    "\n"
    "options:\n"
    "  --start             Register all components with kwel_proc and start them\n"
    "  --stop              Stop all components via kwel_proc\n"
    "  --socket SOCKET     Unix socket path for the AI Broker server\n"
    "  -m, --model MODEL   Model to use (for chat)\n"
    "  --json              Print the result as JSON, as the daemon sent it\n"
    "  --timeout SECONDS   Give up on any call to a daemon that takes longer (such as 0.5)\n"
    "  -h, --help          Show this help\n"
    "\n"
    "'kwel_rizoduro help COMMAND' shows what a command takes.\n";

// The global options come first, with chat's own -m text in place of the global one, then the
// options only chat has. --start and --stop are absent because they are refused after a command.
const std::string chat_help =
    "Start interactive chat session\n"
    "\n"
    "usage: kwel_rizoduro chat [options]\n"
    "\n"
    "options:\n"
    "  --socket SOCKET          Unix socket path for the AI Broker server\n"
    "  -m, --model MODEL        Model to use (default: auto)\n"
    "  --json                   Print the result as JSON, as the daemon sent it\n"
    "  --timeout SECONDS        Give up on any call to a daemon that takes longer (such as 0.5)\n"
    "  -s, --system TEXT        System prompt sent with every request\n"
    "  -o, --option KEY VALUE   Set a field of the request by its key, such as temperature 0.2 "
    "(repeatable)\n"
    "  -u, --usage              After each reply, show its model, tokens and cost on standard "
    "error\n"
    "  --raw                    Show replies as received, without rendering their Markdown\n"
    "  --session FILE           Continue the conversation kept in FILE, and keep it there after "
    "every turn\n"
    "  -f, --file PATH          Put the file's text before the prompt, headed by its name "
    "(repeatable)\n"
    "  -h, --help               Show this help\n";

// The tool command does not declare -m again, so the global wording stays. Brackets mark ARGS as
// optional, while NAME is required.
const std::string tool_help =
    "Call an MCP tool (placeholder)\n"
    "\n"
    "usage: kwel_rizoduro tool [options] NAME [ARGS]\n"
    "\n"
    "arguments:\n"
    "  NAME     Tool name\n"
    "  [ARGS]   Tool arguments as JSON (default: {})\n"
    "\n"
    "options:\n"
    "  --socket SOCKET     Unix socket path for the AI Broker server\n"
    "  -m, --model MODEL   Model to use (for chat)\n"
    "  --json              Print the result as JSON, as the daemon sent it\n"
    "  --timeout SECONDS   Give up on any call to a daemon that takes longer (such as 0.5)\n"
    "  -h, --help          Show this help\n";

// Each case states the whole outcome of one command line: both outputs, the status and the calls
// the broker saw. An empty request list is a check too, since it shows that the run ended without
// asking the broker anything.
TEST_F(BrokerTest, CommandLineChoosesTheActionAndTheSocket) {
  const std::string live = broker->socket_path();
  const std::string absent = dir.file("absent.sock");
  // Nothing is ever bound at the absent path, so connecting fails with errno 2. Seeing this text
  // shows which of two given sockets was chosen.
  const std::string refused = "Error: Connection error: Failed to connect to " + absent +
                              ": No such file or directory (errno 2)\n";
  const std::vector<std::string> health_calls = {request("health", 1), request("mcp.health", 2),
                                                 request("metrics.get", 3)};
  // The name goes into the message twice, exactly as given.
  const auto placeholder_for = [](const std::string& name) {
    return "Tool calling via CLI is not yet supported for '" + name + "'.\nUse the /mcp/tools/" +
           name + " REST endpoint via kwel_rizoduro_ui or curl.\n";
  };
  // A name with a blank in it shows that one argument stays one argument.
  const std::string placeholder = placeholder_for("x y");
  struct Case {
    std::vector<std::string> args;
    Shown shown;
    std::vector<std::string> requests;
  };
  // A socket after the command wins over one before it: absent then live gives the report, live
  // then absent the connection error. The same option twice on one side of the command is refused,
  // even with equal values. After "--" the word "-x" is a tool name, not an option. The tool
  // command connects although it only prints a notice, so it fails on the absent socket.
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
       {"", usage_error("tool takes 2 arguments at most; 'c' is one too many", "tool"), 2},
       {}},
      {{"health", "--socket"},
       {"", usage_error("--socket needs a value: SOCKET", "health"), 2},
       {}},
      {{"nope"}, {"", usage_error("unknown command 'nope'"), 2}, {}},
      {{"--socket", absent, "tool", "x y"}, {"", refused, 1}, {}},
      {{"--version"}, {"", usage_error("unknown option '--version'"), 2}, {}},
      {{"-V"}, {"", usage_error("unknown option '-V'"), 2}, {}},
      {{"--socket", live, "health", "--start"},
       {"", usage_error("--start goes before the command", "health"), 2},
       {}},
      {{"--socket", live, "--socket", live, "health"},
       {"", usage_error("--socket is given twice"), 2},
       {}},
      {{"--start=false"},
       {"", usage_error("--start takes no value, but was given 'false'"), 2},
       {}},
      {{"tool"}, {"", usage_error("tool needs NAME", "tool"), 2}, {}},
      {{"health", "models"},
       {"", usage_error("health takes no arguments, but was given 'models'", "health"), 2},
       {}},
      {{"--socket", "/tmp/\xff.sock", "health"},
       {"", usage_error("argument 2 is not valid UTF-8"), 2},
       {}},
      {{"help", "nope"}, {"", usage_error("unknown command 'nope'", "help"), 2}, {}},
      {{"help"}, {top_help, "", 0}, {}},
      {{"--help"}, {top_help, "", 0}, {}},
      {{"help", "chat"}, {chat_help, "", 0}, {}},
      {{"chat", "-h"}, {chat_help, "", 0}, {}},
      {{"help", "tool"}, {tool_help, "", 0}, {}},
  };
  // The cases have no names, so a failure reports its position in the table, counted from 0.
  int index = 0;
  for (const auto& c : cases) {
    // A fresh broker for each case, so its requests are that case's alone.
    broker = FakeDaemon::on_unix(live);
    script_healthy(*broker);
    // An empty result stands for a broker without models, which the models cases expect to be
    // shown as "(no models configured)".
    broker->reply("models.list", Reply::result(Json::object()));
    const auto label = "case " + std::to_string(index++);
    expect_shown(run(c.args), c.shown, label);
    EXPECT_EQ(bodies(*broker), c.requests) << label;
  }
}

TEST_F(BrokerTest, NoArgumentsReportsHealthOnTheDefaultSocket) {
  const std::string socket_dir = dir.file("sockets");
  // Binding a Unix socket does not create missing directories, so this one has to exist before the
  // fake broker starts.
  std::filesystem::create_directories(socket_dir + "/kwel_rizoduro");
  auto default_broker = FakeDaemon::on_unix(socket_dir + "/kwel_rizoduro/rpc.sock");
  script_healthy(*default_broker);

  expect_shown(run({}, {.env = {{"KWEL_SOCKET_DIR", socket_dir}}}), {report, "", 0},
               "no arguments");
  EXPECT_EQ(bodies(*default_broker),
            (std::vector<std::string>{request("health", 1), request("mcp.health", 2),
                                      request("metrics.get", 3)}));
}

// A command line of the same shape as the program's: a global flag and value, a global option
// that a subcommand declares again, a variadic positional. Each value reaches the record its
// row binds, converted; the one given after the subcommand wins.
struct Chosen {
  // Stays empty under the status command, since no row there binds it; under ask it holds at least
  // the default.
  std::string model;
  std::vector<std::string> words;
  std::vector<std::string> pairs;
};

// Two words at a time, which the reader may refuse in its own words.
std::expected<void, std::string> read_pair(Words words, std::vector<std::string>& pairs) {
  // Two words are needed here, which the two-word value name "KEY VALUE" of the option provides.
  // The refusal comes before the push, so a bad pair adds nothing to the list, and its text
  // becomes the usage error as it stands.
  if (words[0] == "bad") return std::unexpected("no pair may be called bad");
  pairs.push_back(words[0] + "=" + words[1]);
  return {};
}
// A second record type beside Chosen, so that the test can tell whether each command gets a record
// of its own kind.
struct Picked {
  std::string name;
  std::vector<std::string> more;
};

// The table needs an action for each command, but this test only parses and never runs one. The
// address also serves to recognise the command afterwards.
CommandResult never_run(const Context&, const Chosen&) {
  co_return std::expected<void, Error>{};
}
CommandResult never_pick(const Context&, const Picked&) {
  co_return std::expected<void, Error>{};
}

// The tables are static constexpr so that they refer to each other by lasting addresses and can be
// checked while compiling.
TEST(CommandLineTableTest, ValuesReachTheRecordsTheRowsBind) {
  // Start is not global, so it is refused after a command. The global model has no binding: its
  // value reaches a record only through a command that declares the option again, and "-m x
  // status" therefore shows no model.
  static constexpr Option options[] = {
      {.long_name = "start", .help = "Start it", .binding = bind<&Globals::start>},
      {.long_name = "json", .help = "Print JSON", .global = true, .binding = bind<&Globals::json>},
      {.short_name = 'm',
       .long_name = "model",
       .value_name = "MODEL",
       .help = "Model to use",
       .global = true},
      {.long_name = "timeout",
       .value_name = "SECONDS",
       .help = "Time limit",
       .global = true,
       .binding = bind<&Globals::timeout>},
  };
  // The model row takes over a value given before the command and falls back to auto when there is
  // none. The pair row takes two words each time and may be repeated; each use goes through
  // read_pair.
  static constexpr Option ask_options[] = {
      {.short_name = 'm',
       .long_name = "model",
       .value_name = "MODEL",
       .help = "Model to ask",
       .default_value = "auto",
       .binding = bind<&Chosen::model>},
      {.short_name = 'p',
       .long_name = "pair",
       .value_name = "KEY VALUE",
       .help = "A pair",
       .binding = bind_read<&Chosen::pairs, read_pair>,
       .repeatable = true},
  };
  // Variadic but not required, so ask accepts no words at all.
  static constexpr Positional ask_positionals[] = {
      {.name = "PROMPT",
       .help = "The prompt's words",
       .variadic = true,
       .binding = bind<&Chosen::words>},
  };
  // Required and variadic together mean one word or more: "pick a" fills NAME and then fails for
  // want of MORE.
  static constexpr Positional pick_positionals[] = {
      {.name = "NAME", .help = "What to pick", .required = true, .binding = bind<&Picked::name>},
      {.name = "MORE",
       .help = "Anything else",
       .required = true,
       .variadic = true,
       .binding = bind<&Picked::more>},
  };
  static constexpr Command commands[] = {
      {.name = "ask",
       .about = "Ask once",
       .options = ask_options,
       .positionals = ask_positionals,
       .action = &action<Chosen, never_run>},
      {.name = "pick",
       .about = "Pick one",
       .positionals = pick_positionals,
       .action = &action<Picked, never_pick>},
      {.name = "status", .about = "Show the status", .action = &action<Chosen, never_run>},
  };
  // A line without a command is settled as status, with any global options still applied.
  static constexpr CommandLine line{.program = "prog",
                                    .about = "A program",
                                    .options = options,
                                    .commands = commands,
                                    .bare_command = "status"};
  // Evaluated by the compiler, so a table that does not pass stops the build before any case runs.
  static_assert(binds_its_own_records(line));
  // The run as the handler sees it: the command, the globals, then its own record.
  const auto settled = [](const Cli& cli) {
    std::string text(cli.command->name);
    if (cli.globals.start) text += " start";
    if (cli.globals.json) text += " json";
    // The count is in milliseconds: "--timeout=2" appears as timeout=2000.
    if (cli.globals.timeout) text += " timeout=" + std::to_string(cli.globals.timeout->count());
    const auto list = [](const std::vector<std::string>& words) {
      std::string joined;
      for (const auto& word : words) joined += (joined.empty() ? "" : ",") + word;
      return joined;
    };
    // The settings pointer does not carry its type, so the action decides which record it is cast
    // to. A new command with another record type needs a branch of its own, or the cast below
    // would read the wrong type.
    if (cli.command->action == &action<Picked, never_pick>) {
      const auto& picked = *static_cast<const Picked*>(cli.settings.get());
      return text + " name=" + picked.name + " more=" + list(picked.more);
    }
    const auto& chosen = *static_cast<const Chosen*>(cli.settings.get());
    // Empty fields are left out, so an expected text without "model=" also checks that no model
    // arrived.
    if (!chosen.model.empty()) text += " model=" + chosen.model;
    if (!chosen.words.empty()) text += " words=" + list(chosen.words);
    if (!chosen.pairs.empty()) text += " pairs=" + list(chosen.pairs);
    return text;
  };
  // The usage and hint are passed in because they depend on the level where the error arose: the
  // program's for options before the command, the command's own after it.
  const auto error = [](const std::string& message, const std::string& usage,
                        const std::string& hint) {
    return "Error: " + message + "\nusage: " + usage + "\n" + hint + "\n";
  };
  const std::string top_hint = "'prog --help' lists the commands and options.";
  const std::string ask_usage = "prog ask [options] [PROMPT...]";
  const std::string ask_hint = "'prog help ask' shows what it takes.";
  struct Case {
    std::vector<std::string> args;
    Shown shown;  // out holds the settled run when the parse succeeds
  };
  // The values 0.5 and 2 on the two sides of ask give 2000 ms, and .0001 s becomes 1 ms instead of
  // vanishing to zero. A two-word option takes its words whatever they look like: "--pair=c -d"
  // gives c=-d and "-pe f" gives e=f, while the w between them stays a prompt word. In the same
  // way "-1" is taken as the timeout's value and then refused for not being above zero; "1e3" is
  // refused for its form.
  const Case cases[] = {
      {{}, {"status", "", 0}},
      {{"--json", "-m", "x"}, {"status json", "", 0}},
      {{"ask"}, {"ask model=auto", "", 0}},
      {{"--json", "ask", "two", "words", "--", "-x"},
       {"ask json model=auto words=two,words,-x", "", 0}},
      {{"ask", "--json", "word"}, {"ask json model=auto words=word", "", 0}},
      {{"-m", "x", "ask"}, {"ask model=x", "", 0}},
      {{"-m", "x", "ask", "--model=y"}, {"ask model=y", "", 0}},
      {{"ask", "-m", "y"}, {"ask model=y", "", 0}},
      {{"-m", "x", "status", "--json"}, {"status json", "", 0}},
      {{"pick", "a", "b", "c"}, {"pick name=a more=b,c", "", 0}},
      {{"--timeout", "0.5", "ask", "--timeout=2"}, {"ask timeout=2000 model=auto", "", 0}},
      {{"--timeout", ".0001", "ask"}, {"ask timeout=1 model=auto", "", 0}},
      {{"pick", "a"},
       {"",
        error("pick needs MORE...", "prog pick [options] NAME MORE...",
              "'prog help pick' shows what it takes."),
        2}},
      {{"--json", "ask", "--json"}, {"ask json model=auto", "", 0}},
      {{"ask", "-p", "a", "b", "w", "--pair=c", "-d", "-pe", "f"},
       {"ask model=auto words=w pairs=a=b,c=-d,e=f", "", 0}},
      {{"ask", "-p", "a"}, {"", error("--pair needs a value: KEY VALUE", ask_usage, ask_hint), 2}},
      {{"ask", "-p", "a", "b", "-p", "bad", "c"},
       {"", error("no pair may be called bad", ask_usage, ask_hint), 2}},
      {{"ask", "--json", "--json"}, {"", error("--json is given twice", ask_usage, ask_hint), 2}},
      {{"ask", "--start"}, {"", error("--start goes before the command", ask_usage, ask_hint), 2}},
      {{"--timeout", "0", "ask"},
       {"",
        error("--timeout takes a number of seconds greater than zero, such as 0.5, not '0'",
              "prog [options] [command]", top_hint),
        2}},
      {{"ask", "--timeout", "-1"},
       {"",
        error("--timeout takes a number of seconds greater than zero, such as 0.5, not '-1'",
              ask_usage, ask_hint),
        2}},
      {{"--timeout=1e3"},
       {"",
        error("--timeout takes a number of seconds greater than zero, such as 0.5, not '1e3'",
              "prog [options] [command]", top_hint),
        2}},
      {{"help", "ask"},
       {"Ask once\n"
        "\n"
        "usage: prog ask [options] [PROMPT...]\n"
        "\n"
        "arguments:\n"
        "  [PROMPT...]   The prompt's words\n"
        "\n"
        "options:\n"
        "  --json                 Print JSON\n"
        "  -m, --model MODEL      Model to ask (default: auto)\n"
        "  --timeout SECONDS      Time limit\n"
        "  -p, --pair KEY VALUE   A pair\n"
        "  -h, --help             Show this help\n",
        "", 0}},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    // Yields either a settled command line or an exit status. Help takes the second path with
    // status 0 and its text in out, which is why the checks below read the printed output and the
    // error value whenever there is no command line.
    const auto cli = parse_cli(line, c.args, out, err);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(cli ? settled(*cli) : out.str(), c.shown.out) << label;
    EXPECT_EQ(err.str(), c.shown.err) << label;
    EXPECT_EQ(cli ? 0 : cli.error(), c.shown.status) << label;
  }
}

// A daemon that takes every connection and never answers holds a run only as long as
// --timeout says, whatever the command; status then reports an unknown state.
TEST_F(BrokerTest, TimeoutEndsACallThatGetsNoAnswer) {
  // One fake daemon plays both broker and supervisor here, so the silent methods of both are
  // scripted on it.
  for (const char* method : {"health", "models.list", "ai.chat", "service.status", "action.set"}) {
    broker->reply(method, Reply::never_answer());
  }
  const std::string late = "Timeout: Request failed: timed out after 0.3s";
  struct Case {
    std::vector<std::string> args;
    Shown shown;
  };
  // The message is the same throughout, but status and --start put the failed supervisor call in
  // front of it, and status ends with 4 instead of 1. With --start the secret.get calls are not
  // scripted to hang, so the wait begins at action.set.
  const Case cases[] = {
      {{"--timeout", "0.3", "health"}, {"", "Error: " + late + "\n", 1}},
      {{"models", "--timeout=0.3"}, {"", "Error: " + late + "\n", 1}},
      {{"--timeout", "0.3", "ask", "hi"}, {"", "Error: " + late + "\n", 1}},
      {{"--timeout", "0.3", "status"},
       {"", "Error: service_status failed for kwel_rizoduro: " + late + "\n", 4}},
      {{"--timeout", "0.3", "--start"},
       {"", "Error: action_set failed for kwel_rizoduro_server: " + late + "\n", 1}},
  };
  for (const auto& c : cases) {
    // The ten seconds bound the whole run from outside. They lie far above 0.3 so that the
    // program's own limit is what ends it.
    expect_shown(run_on_broker(c.args, {.env = {{"KWEL_PROC_SOCKET", broker->socket_path()}},
                                        .timeout = std::chrono::seconds(10)}),
                 c.shown, c.args.back());
  }
}

// --start wins over --stop and over any subcommand; the broker is never contacted.
TEST_F(BrokerTest, StartGoesOnlyToTheSupervisor) {
  // The broker could answer a health report in full, so the empty request list at the end shows
  // that it was not asked, not that it could not reply.
  script_healthy(*broker);
  const std::vector<std::vector<std::string>> command_lines = {
      {"--start", "--stop"},
      {"--start", "health", "--socket", broker->socket_path()},
  };
  for (const auto& args : command_lines) {
    // A supervisor that knows no method: the start gets as far as registering the first action.
    auto supervisor = FakeDaemon::on_unix(dir.file("proc.sock"));
    // The supervisor is found through KWEL_PROC_SOCKET; the --socket in the second command line
    // names the broker and must have no effect.
    const auto result = run(args, {.env = {{"KWEL_PROC_SOCKET", supervisor->socket_path()}}});
    expect_shown(
        result,
        {"",
         "Error: action_set failed for kwel_rizoduro_server: RPC error -32601: Method not found\n",
         1},
        args.at(1));
    // The four refused secret.get calls do not stop the start, but the refused action.set does, so
    // exactly one action is tried.
    EXPECT_EQ(supervisor->methods(),
              (std::vector<std::string>{"secret.get", "secret.get", "secret.get", "secret.get",
                                        "action.set"}));
  }
  EXPECT_TRUE(broker->requests().empty());
}

// The report is made but lost; the chat stops at its first prompt instead of sending.
TEST_F(BrokerTest, OutputThatCannotBeWrittenFailsTheRun) {
  // Writing to /dev/full fails as if the disk were full. Health makes its three calls before the
  // loss is noticed, whereas chat has made only the health call and leaves the waiting "hi"
  // unsent.
  for (const std::string command : {"health", "chat"}) {
    broker = FakeDaemon::on_unix(broker->socket_path());
    script_healthy(*broker);
    // The argument after the script becomes "$0" and the rest "$@", so paths need no quoting. With
    // exec the program replaces the shell, and the status is its own.
    const auto result = kwel::testing::run_program(
        "/bin/sh",
        {"-c", R"(exec "$0" "$@" >/dev/full)", program, "--socket", broker->socket_path(), command},
        {.stdin_data = "hi\n"});
    expect_shown(result, {"", "Error: Failed to write to standard output\n", 1}, command);
    EXPECT_EQ(broker->methods().size(), command == "health" ? 3u : 1u) << command;
  }
}

// Help is output like any other: lost, it fails the run.
TEST(HelpTest, HelpThatCannotBeWrittenFailsTheRun) {
  // The words are pasted into the shell text without quotes on purpose: "help ask" must reach the
  // program as two arguments.
  for (const std::string asked : {"--help", "help ask", "ask --help"}) {
    const auto result = kwel::testing::run_program(
        "/bin/sh", {"-c", "exec \"$0\" " + asked + " >/dev/full", program});
    expect_shown(result, {"", "Error: Failed to write to standard output\n", 1}, asked);
  }
}

// A standard descriptor closed at the start stays ours to fail on: nothing of the program's
// lands on it. Closed standard output fails the run as a write does; closed standard input
// reads as empty.
TEST_F(BrokerTest, ClosedStandardDescriptorsAreHeld) {
  struct Case {
    std::string redirection;
    Shown shown;
  };
  // The shell closes output, input, or input and error together. A newly opened file gets the
  // lowest free number, so a program that left these open could have its broker socket land on 0
  // or 2; the reply must come through unharmed all the same.
  const Case cases[] = {
      {">&-", {"", "Error: Failed to write to standard output\n", 1}},
      {"<&-", {"Hello\n", "", 0}},
      {"<&- 2>&-", {"Hello\n", "", 0}},
  };
  for (const auto& c : cases) {
    broker = FakeDaemon::on_unix(broker->socket_path());
    broker->reply("ai.chat", Reply::result({{"content", "Hello"}}));
    // The redirection is shell syntax, so it is joined to the script text; passed as an argument
    // it would only be another word for the program.
    const auto result =
        kwel::testing::run_program("/bin/sh", {"-c", R"(exec "$0" "$@" )" + c.redirection, program,
                                               "--socket", broker->socket_path(), "ask", "hi"});
    expect_shown(result, c.shown, c.redirection);
    // The question reaches the broker once in every case, even with standard output closed: the
    // failure comes when the reply is printed, not before the call.
    EXPECT_EQ(broker->methods(), std::vector<std::string>{"ai.chat"}) << c.redirection;
  }
}

// With one free descriptor the loader still works but the reactor cannot be made; the
// command line (here a usage error) is never looked at.
TEST(RuntimeTest, RuntimeThatCannotBeBuiltIsAnAbnormalStop) {
#ifdef KWEL_SANITIZED
  GTEST_SKIP() << "sanitizer runtimes need descriptors of their own";
#endif
  // A limit of 4 allows descriptors 0 to 3, and the three standard ones leave only number 3 free.
  const auto result = kwel::testing::run_program(
      "/bin/sh", {"-c", R"(ulimit -n 4 && exec "$0" "$@")", program, "--version"});
  // In a normal run --version is a usage error with status 2. Status 101 and the runtime's message
  // show that the run stopped before the arguments were read.
  expect_shown(result,
               {"",
                "kwel_rizoduro: abnormal termination: Failed building the Runtime: epoll: Too many "
                "open files [system:24]\n",
                101},
               "four descriptors");
}

}  // namespace
}  // namespace kwel::cli::test
