/*
 * Runs the program with --start and --stop against a fake supervisor on a Unix socket and checks
 * its output, its exit status and the requests that arrived, in order. A test scripts the fake's
 * replies, runs the program, then reads what the fake recorded. A full start fetches four keys,
 * registers three actions and the service, restarts it and asks for its status. A stop asks for
 * the status first, and sends service.stop and asks again only if the service is not already down.
 * Failures are tables of cases that change single replies of an otherwise successful run.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kwel/openrpc/transport.hpp"
#include "kwel/testing/run_sync.hpp"
#include "kwel/testing/supervisor_replies.hpp"
#include "program.hpp"
#include "supervisor.hpp"

namespace kwel::cli::test {
namespace {

using kwel::testing::accept_lifecycle;
using kwel::testing::accepted;
using kwel::testing::refused;
using kwel::testing::service_state;
using Methods = std::vector<std::string>;
using Ordered = nlohmann::ordered_json;

// What the fake supervisor's secret store hands out. None of it may ever be shown.
const std::map<std::string, std::string> kSecrets = {
    {"OPENROUTER_API_KEY", "sk-or-v1-5e3f9a"},
    {"OPENAI_API_KEY", "sk-proj-77c1d0"},
    {"GROQ_API_KEY", "gsk_12ab34cd"},
    {"SAMBANOVA_API_KEY", "sn-98zzq1"},
};

// Returning nullopt leaves every method but secret.get to the other replies of the fake. at()
// throws for a key that is not in kSecrets, so a key the program newly fetches needs an entry
// there.
std::optional<Reply> secret_store(const kwel::testing::RecordedRequest& request) {
  if (request.method() != "secret.get") return std::nullopt;
  const std::string key = request.params().value("key", "");
  return Reply::result({{"context_name", "core"}, {"key", key}, {"value", kSecrets.at(key)}});
}

// Only the values are searched for, because a key's name may rightly appear, as OPENROUTER_API_KEY
// does in the refusal that echoes it.
void expect_no_secret_shown(const RunResult& result) {
  for (const auto& [key, value] : kSecrets) {
    EXPECT_EQ(result.out.find(value), std::string::npos) << key << " on stdout";
    EXPECT_EQ(result.err.find(value), std::string::npos) << key << " on stderr";
  }
}

// Everything a start or stop asks for, answered with success.
void accept_everything(FakeDaemon& supervisor) {
  // Tests lay their own replies over these afterwards, so this call has to come before the reply
  // that a test wants to stand.
  supervisor.handler(secret_store);
  accept_lifecycle(supervisor);
}

// Four copies of the same name, one for each key in kSecrets. It has to stay above kRegistered,
// which is built from it during static initialisation, and that runs in the order of the
// definitions.
const Methods kSecretsFetched(4, "secret.get");
// Works on a copy, so the shared list stays at four entries: fetched_then({"action.set"}) gives
// five methods, the four fetches and then the action.
Methods fetched_then(std::initializer_list<std::string> more) {
  Methods methods = kSecretsFetched;
  methods.insert(methods.end(), more);
  return methods;
}

// The three actions as the supervisor must receive them, "env" aside; $EXE stands for the
// program's directory and $SOCK for the socket directory.
const std::vector<std::string> kActionTemplates = {
    R"({"health_checks":[{"action":"kwel_rizoduro_server","health_check_policy":{"interval_ms":2000,"retries":3,"start_period_ms":3000,"timeout_ms":5000},"openrpc_socket":"$SOCK/kwel_rizoduro/rpc.sock"}],"interpreter":"exec","is_process":true,"kill_other":{"socket":["$SOCK/kwel_rizoduro/rpc.sock","$SOCK/kwel_rizoduro/rest.sock"]},"name":"kwel_rizoduro_server","retry_policy":{"backoff":true,"delay_ms":2000,"max_attempts":5,"max_delay_ms":60000,"start_timeout_ms":30000},"script":"$EXE/kwel_rizoduro_server","stop_signal":"SIGTERM","stop_timeout_ms":10000})",
    R"({"health_checks":[{"action":"kwel_rizoduro_ui","health_check_policy":{"interval_ms":3000,"retries":3,"start_period_ms":5000,"timeout_ms":5000},"openrpc_socket":"$SOCK/kwel_rizoduro/ui.sock"}],"interpreter":"exec","is_process":true,"kill_other":{"socket":["$SOCK/kwel_rizoduro/ui.sock"]},"name":"kwel_rizoduro_ui","retry_policy":{"backoff":true,"delay_ms":2000,"max_attempts":5,"max_delay_ms":60000,"start_timeout_ms":30000},"script":"$EXE/kwel_rizoduro_ui","stop_signal":"SIGTERM","stop_timeout_ms":10000})",
    R"({"health_checks":[{"action":"kwel_rizoduro_services","health_check_policy":{"interval_ms":5000,"retries":3,"start_period_ms":5000,"timeout_ms":5000},"openrpc_socket":"$SOCK/kwel_broker_ping/rpc.sock"}],"interpreter":"exec","is_process":true,"kill_other":{"socket":["$SOCK/kwel_broker_serpapi/rpc.sock","$SOCK/kwel_broker_serper/rpc.sock","$SOCK/kwel_broker_exa/rpc.sock","$SOCK/kwel_broker_scraperapi/rpc.sock","$SOCK/kwel_broker_scrapfly/rpc.sock","$SOCK/kwel_broker_ping/rpc.sock"]},"name":"kwel_rizoduro_services","retry_policy":{"backoff":true,"delay_ms":2000,"max_attempts":5,"max_delay_ms":60000,"start_timeout_ms":30000},"script":"$EXE/kwel_rizoduro_services","stop_signal":"SIGTERM","stop_timeout_ms":10000})",
};

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// expanded again. With "$SOCK/a" and "/t/sockets" the match at 0 is replaced and the next search
// starts at 10. `from` must not be empty, as it would match at every step and the loop would not
// end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One "action.set" request split into its environment (whose order is free) and the rest of
// the request written back in the order it arrived.
struct ActionRequest {
  Json env;
  std::string rest;
};

ActionRequest split_env(const std::string& body) {
  // ordered_json keeps the members as they arrived, so the text dumped below shows the order the
  // program wrote them in. The plain json type sorts its keys and would hide a change of order.
  Ordered request = Ordered::parse(body);
  Ordered& spec = request["params"]["spec"];
  // The environment has to be copied out before the erase, since spec refers into request and the
  // erase removes it there.
  ActionRequest out{Json::parse(spec["env"].dump()), ""};
  spec.erase("env");
  out.rest = request.dump();
  return out;
}

// What the transport itself says about a socket nobody listens on.
boost::asio::awaitable<std::string> refusal_of(std::string path) {
  // The path is taken by value, so it lives in the coroutine's frame for as long as the connection
  // is awaited. An empty result means that the connection succeeded.
  auto connecting = kwel::openrpc::OpenRpcTransport::unix_socket(path);
  auto transport = co_await std::move(connecting);
  co_return transport ? std::string() : transport.error().display();
}

// Runs the coroutine to its end. The test builds its expected error line from this text, so it
// follows the transport's wording and holds no copy of it.
std::string connection_error(const std::string& path) {
  return kwel::testing::run_sync(refusal_of(path));
}

class StartStopTest : public ::testing::Test {
 protected:
  RunResult kwel(const std::vector<std::string>& args) const {
    RunOptions options;
    options.env = {{"KWEL_PROC_SOCKET", supervisor->socket_path()}, {"KWEL_SOCKET_DIR", sockets}};
    return kwel::testing::run_program(program, args, options);
  }

  // The order of the members matters: dir is built first because the paths below come from it, and
  // it is destroyed last, after the fake whose socket lies in it.
  kwel::testing::TempDir dir;
  const std::string sockets = dir.file("sockets");
  // canonical resolves symbolic links and throws if the program does not exist. The result
  // replaces $EXE in the templates, so the script paths must name the resolved directory exactly.
  const std::string exe_dir = std::filesystem::canonical(program).parent_path().string();
  std::unique_ptr<FakeDaemon> supervisor = FakeDaemon::on_unix(dir.file("proc.sock"));
};

// How the wait polls is the facade's to show; here the first answer ends it.
TEST_F(StartStopTest, StartSendsTheWholeDefinitionThenWaitsUntilRunning) {
  accept_everything(*supervisor);
  // The state ends the wait at the first question, and the pid is the one shown as Some(42) below.
  supervisor->reply("service.status", Reply::result({{"state", "running"}, {"pid", 42}}));

  const RunResult result = kwel({"--start"});

  expect_shown(
      result,
      {"kwel_rizoduro started (pid: Some(42))\nkwel_rizoduro started successfully\n", "", 0},
      "start");
  expect_no_secret_shown(result);
  // An assertion that ends the test, because sent is indexed up to 9 below and a shorter list
  // would be read past its end.
  ASSERT_EQ(supervisor->methods(),
            fetched_then({"action.set", "action.set", "action.set", "service.set",
                          "service.restart", "service.status"}));
  const auto sent = bodies(*supervisor);
  const Methods keys = {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "GROQ_API_KEY",
                        "SAMBANOVA_API_KEY"};
  // Request ids run on across all methods, so each id is the index plus one: the fetches take 1 to
  // 4, the actions 5 to 7 and the last three requests 8 to 10.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(sent[i],
              request("secret.get", i + 1, R"({"key":")" + keys[i] + R"(","context":"core"})"));
  }
  // The actions follow the four fetches, so action i is sent[4 + i] with the id 5 + i. The ui
  // action, i = 1, is sent[5] with the id 6.
  for (std::size_t i = 0; i < kActionTemplates.size(); ++i) {
    const auto action = split_env(sent[4 + i]);
    const std::string spec =
        replace_all(replace_all(kActionTemplates[i], "$EXE", exe_dir), "$SOCK", sockets);
    EXPECT_EQ(action.rest, request("action.set", 5 + i, R"({"spec":)" + spec + "}"));
    Json env = {{"KWEL_LOG", "info"}};
    // Only the first action, the server, may carry the keys. Comparing the whole environment also
    // catches a key that slips into the ui or services action, where KWEL_LOG has to stand alone.
    if (i == 0) {
      for (const auto& [key, value] : kSecrets) env[key] = value;
    }
    EXPECT_EQ(action.env, env) << "action " << i;
  }
  // Compared as text, so the order of the members and of the three actions counts here, unlike in
  // the environments above.
  EXPECT_EQ(
      sent[7],
      request(
          "service.set", 8,
          R"({"config":{"context_name":"core","service":{"actions":["kwel_rizoduro_server","kwel_rizoduro_ui","kwel_rizoduro_services"],"class":"user","dependencies":{"requires":["kwel_db"]},"description":"AI Broker — intelligent LLM request routing with OpenAI-compatible API","name":"kwel_rizoduro","status":"start"}}})"));
  EXPECT_EQ(sent[8], request("service.restart", 9, R"({"name":"kwel_rizoduro"})"));
  EXPECT_EQ(sent[9], request("service.status", 10, R"({"name":"kwel_rizoduro"})"));
}

// One refused secret does not end a start. The variable is still sent, with an empty value, and
// neither stream mentions it, while the other three keys arrive unchanged.
TEST_F(StartStopTest, AKeyTheStoreCannotGiveIsPassedOnEmptyAndSilently) {
  accept_everything(*supervisor);
  // Added after accept_everything, this handler has to win over the secret_store already
  // registered there, or the refusal would not reach the program. Other requests go on to
  // secret_store, which passes on whatever is not a secret.get.
  supervisor->handler([](const kwel::testing::RecordedRequest& request) -> std::optional<Reply> {
    if (request.method() == "secret.get" && request.params().value("key", "") == "GROQ_API_KEY") {
      return Reply::error(-32001, "secret not found: GROQ_API_KEY");
    }
    return secret_store(request);
  });
  // "ok" ends the wait just as "running" does. The reply brings no pid, hence "pid: None" in the
  // expected text.
  supervisor->reply("service.status", service_state("ok"));

  const RunResult result = kwel({"--start"});

  expect_shown(result,
               {"kwel_rizoduro started (pid: None)\nkwel_rizoduro started successfully\n", "", 0},
               "start");
  expect_no_secret_shown(result);
  // Index 4 is the first action.set, right after the four fetches. The assertion guards that
  // access.
  ASSERT_GT(supervisor->requests().size(), 4u);
  EXPECT_EQ(split_env(supervisor->requests()[4].body).env,
            (Json{{"KWEL_LOG", "info"},
                  {"OPENROUTER_API_KEY", kSecrets.at("OPENROUTER_API_KEY")},
                  {"OPENAI_API_KEY", kSecrets.at("OPENAI_API_KEY")},
                  {"GROQ_API_KEY", ""},
                  {"SAMBANOVA_API_KEY", kSecrets.at("SAMBANOVA_API_KEY")}}));
}

// The supervisor scripted by `script` over accepting everything; the program shows `shown`
// and asks for `methods`.
struct SupervisorCase {
  // Also becomes the last part of the test's name, so it must be unique within its table and hold
  // only letters, digits and underscores.
  const char* label;
  // Runs after accept_everything, so a case sets just the replies that differ from a successful
  // run.
  std::function<void(FakeDaemon&)> script;
  Shown shown;
  Methods methods;
};
// gtest finds this by the argument's type when it prints a parameter. Without it a case would be
// shown as raw bytes.
void PrintTo(const SupervisorCase& c, std::ostream* os) {
  *os << c.label;
}

// Gives each case the fixture's fresh fake and temporary directory. run_case hands its result back
// so that a test can check more than the table says, as the start failures do for the keys.
class SupervisorCases : public StartStopTest, public ::testing::WithParamInterface<SupervisorCase> {
 protected:
  RunResult run_case(const std::string& option) const {
    accept_everything(*supervisor);
    GetParam().script(*supervisor);
    RunResult result = kwel({option});
    expect_shown(result, GetParam().shown, GetParam().label);
    EXPECT_EQ(supervisor->methods(), GetParam().methods);
    return result;
  }
};

// A table is bound to a fixture class, so starts and stops each need their own. With a single
// class, both tables would run through both options.
class StartFailures : public SupervisorCases {};

// Each case expects nothing on stdout, one error line and status 1. Its method list ends with the
// request that failed, which shows that the program sends nothing more after it.
TEST_P(StartFailures, EndTheStartWithOneErrorLine) {
  expect_no_secret_shown(run_case("--start"));
}

// The nine requests of a start up to and including service.restart: four fetches, three actions,
// service.set and the restart. A wait that ends at its first question makes it ten.
const Methods kRegistered =
    fetched_then({"action.set", "action.set", "action.set", "service.set", "service.restart"});
Methods registered_then(std::initializer_list<std::string> more) {
  Methods methods = kRegistered;
  methods.insert(methods.end(), more);
  return methods;
}

// A status that is refused, "failed" or "error" ends the wait at once instead of at the time-out,
// so those cases expect a single service.status.
INSTANTIATE_TEST_SUITE_P(
    Start, StartFailures,
    ::testing::Values(
        SupervisorCase{
            "second_action_refused",
            [](FakeDaemon& s) {
              // The answers are given in turn. The third one is not used, because the program
              // gives up at the second, and so only two action.set requests are expected.
              s.reply_sequence("action.set", {accepted(), refused(), accepted()});
            },
            {"", "Error: action_set failed for kwel_rizoduro_ui: RPC error -32000: refused\n", 1},
            fetched_then({"action.set", "action.set"})},
        SupervisorCase{
            "refusal_echoing_a_key",
            [](FakeDaemon& s) {
              // The error's data hands a key back to the program, which prints the data as part of
              // its message. The value must come out as "[secret]" there, while the name of the
              // variable stays readable.
              s.reply(
                  "action.set",
                  Reply::error(
                      -32000, "refused",
                      Json{{"env", {{"OPENROUTER_API_KEY", kSecrets.at("OPENROUTER_API_KEY")}}}}));
            },
            {"",
             "Error: action_set failed for kwel_rizoduro_server: RPC error -32000: refused "
             "(data: {\"env\":{\"OPENROUTER_API_KEY\":\"[secret]\"}})\n",
             1},
            fetched_then({"action.set"})},
        SupervisorCase{
            "service_refused",
            [](FakeDaemon& s) { s.reply("service.set", refused()); },
            {"", "Error: service_set failed for kwel_rizoduro: RPC error -32000: refused\n", 1},
            fetched_then({"action.set", "action.set", "action.set", "service.set"})},
        SupervisorCase{
            "restart_refused",
            [](FakeDaemon& s) { s.reply("service.restart", refused()); },
            {"", "Error: service_restart failed for kwel_rizoduro: RPC error -32000: refused\n", 1},
            kRegistered},
        SupervisorCase{"status_refused",
                       [](FakeDaemon& s) { s.reply("service.status", refused()); },
                       {"", "Error: service_status failed: RPC error -32000: refused\n", 1},
                       registered_then({"service.status"})},
        SupervisorCase{"failed",
                       [](FakeDaemon& s) { s.reply("service.status", service_state("failed")); },
                       {"", "Error: kwel_rizoduro: startup failed — state 'failed'\n", 1},
                       registered_then({"service.status"})},
        SupervisorCase{"error",
                       [](FakeDaemon& s) { s.reply("service.status", service_state("error")); },
                       {"", "Error: kwel_rizoduro: startup failed — state 'error'\n", 1},
                       registered_then({"service.status"})},
        // The request that carries the keys failing in each way the transport knows.
        SupervisorCase{
            "server_action_hung_up",
            [](FakeDaemon& s) { s.reply("action.set", Reply::close_before_answer()); },
            {"",
             "Error: action_set failed for kwel_rizoduro_server: Transport error: Request "
             "failed: end of stream\n",
             1},
            fetched_then({"action.set"})},
        SupervisorCase{
            "server_action_http_error",
            [](FakeDaemon& s) { s.reply("action.set", Reply::body("no", 500)); },
            {"",
             "Error: action_set failed for kwel_rizoduro_server: Transport error: HTTP 500 "
             "Internal Server Error from /rpc: no\n",
             1},
            fetched_then({"action.set"})},
        SupervisorCase{"server_action_unreadable",
                       [](FakeDaemon& s) { s.reply("action.set", Reply::result("yes")); },
                       {"",
                        "Error: action_set failed for kwel_rizoduro_server: Deserialization error: "
                        "Failed to deserialize result: expected an object, found a string\n",
                        1},
                       fetched_then({"action.set"})}),
    [](const auto& c) { return std::string(c.param.label); });

class Stops : public SupervisorCases {};

// The result is dropped because no stop case fetches a key, so there is no secret to search for.
TEST_P(Stops, EndAsTheSupervisorSays) {
  run_case("--stop");
}

// For these states the first answer settles the matter: no service.stop is sent, and the stop
// counts as a success with status 0. The pointer is kept in the case, so name has to be a string
// that outlives it, such as a literal.
SupervisorCase already(const char* name) {
  return {name,
          [name](FakeDaemon& s) { s.reply("service.status", service_state(name)); },
          {"kwel_rizoduro is already stopped\nkwel_rizoduro stopped successfully\n", "", 0},
          {"service.status"}};
}

// A stop that finds the service in the first of `states` and then, waiting, in each next one.
SupervisorCase stopping(const char* label, std::vector<std::string> states, Shown shown) {
  // The lambda holds its own copy of the states, since it runs long after this function has
  // returned. The last state also answers any further question: {"failed"} serves both the first
  // status and the one after service.stop. That case also shows that a failed service is still
  // told to stop.
  return {label,
          [states](FakeDaemon& s) {
            std::vector<Reply> replies;
            for (const auto& state : states) replies.push_back(service_state(state));
            s.reply_sequence("service.status", std::move(replies));
          },
          std::move(shown),
          {"service.status", "service.stop", "service.status"}};
}

INSTANTIATE_TEST_SUITE_P(
    Stop, Stops,
    ::testing::Values(
        already("created"), already("exited"), already("halted"),
        stopping("running", {"running", "exited"},
                 {"kwel_rizoduro stopped\nkwel_rizoduro stopped successfully\n", "", 0}),
        stopping("failed_stays_failed", {"failed"},
                 {"", "Error: kwel_rizoduro: stop failed — state 'failed'\n", 1}),
        stopping("error_while_stopping", {"running", "error"},
                 {"", "Error: kwel_rizoduro: stop failed — state 'error'\n", 1}),
        SupervisorCase{
            "first_status_refused",
            [](FakeDaemon& s) { s.reply("service.status", refused()); },
            {"", "Error: service_status failed for kwel_rizoduro: RPC error -32000: refused\n", 1},
            {"service.status"}},
        SupervisorCase{
            "stop_refused",
            [](FakeDaemon& s) {
              // The service has to be found running, because a state such as "exited" would end
              // the stop before service.stop is sent and its refusal would not be met.
              s.reply("service.status", service_state("running"));
              s.reply("service.stop", refused());
            },
            {"", "Error: service_stop failed for kwel_rizoduro: RPC error -32000: refused\n", 1},
            {"service.status", "service.stop"}},
        SupervisorCase{"status_refused_while_waiting",
                       [](FakeDaemon& s) {
                         // The error line tells the two questions apart. A refusal while waiting
                         // reads "service_status failed:", whereas one at the first question reads
                         // "service_status failed for kwel_rizoduro:".
                         s.reply_sequence("service.status", {service_state("running"), refused()});
                       },
                       {"", "Error: service_status failed: RPC error -32000: refused\n", 1},
                       {"service.status", "service.stop", "service.status"}}),
    [](const auto& c) { return std::string(c.param.label); });

TEST_F(StartStopTest, TheSupervisorIsAlwaysFoundOnItsDefaultSocket) {
  // --socket names the broker, which plays no part here.
  const std::string elsewhere = dir.file("elsewhere.sock");
  // Nothing listens here or at elsewhere. The error has to name this path, so a program that took
  // --socket for the supervisor's socket would show the wrong one.
  const std::string missing = dir.file("missing.sock");
  RunOptions options;
  options.env = {{"KWEL_PROC_SOCKET", missing}, {"KWEL_SOCKET_DIR", sockets}};
  const RunResult result =
      kwel::testing::run_program(program, {"--start", "--socket", elsewhere}, options);
  expect_shown(result,
               {"",
                "Error: failed to connect to default socket " + missing + ": " +
                    connection_error(missing) + "\n",
                1},
               "no supervisor");

  // Without KWEL_PROC_SOCKET the default lies in the socket directory.
  std::filesystem::create_directories(sockets + "/kwel_proc");
  // The directory has to exist before a socket can be bound in it.
  auto in_socket_dir = FakeDaemon::on_unix(sockets + "/kwel_proc/rpc.sock");
  accept_everything(*in_socket_dir);
  in_socket_dir->reply("service.status", service_state("running"));
  // nullopt removes the variable for the program, so a value in the environment of the test run
  // cannot decide the outcome.
  options.env = {{"KWEL_PROC_SOCKET", std::nullopt}, {"KWEL_SOCKET_DIR", sockets}};
  const RunResult started =
      kwel::testing::run_program(program, {"--start", "--socket", elsewhere}, options);
  expect_shown(started,
               {"kwel_rizoduro started (pid: None)\nkwel_rizoduro started successfully\n", "", 0},
               "supervisor in the socket directory");
  expect_no_secret_shown(started);
  // Ten requests: the nine of the registration and one status question, which "running" answers
  // for good.
  EXPECT_EQ(in_socket_dir->methods().size(), kRegistered.size() + 1);
}

// A supervisor that takes the connection and never answers holds neither past its time-out,
// whichever call it stops answering. The driver runs them with a time-out of one second.
TEST_F(StartStopTest, ASupervisorThatNeverAnswersEndsThemAtTheirDeadline) {
  struct Case {
    const char* label;
    const char* command;
    std::function<void(FakeDaemon&)> script;
    std::string error;
  };
  const Case cases[] = {
      {"stop, at the first question", "stop",
       [](FakeDaemon& s) { s.reply("service.status", Reply::never_answer()); },
       "Error: kwel_rizoduro: stop timeout (1s)\n"},
      {"stop, while waiting", "stop",
       [](FakeDaemon& s) {
         // Lets service.stop succeed, so that the silence falls on the second status question and
         // not on an earlier call.
         accept_everything(s);
         s.reply_sequence("service.status", {service_state("running"), Reply::never_answer()});
       },
       "Error: kwel_rizoduro: stop timeout (1s)\n"},
      {"start, fetching the keys", "start",
       [](FakeDaemon& s) { s.reply("secret.get", Reply::never_answer()); },
       "Error: kwel_rizoduro: startup timeout (1s)\n"},
      {"start, while waiting", "start",
       [](FakeDaemon& s) {
         // Lets the fetches and the registration through, so that the silence begins only with the
         // wait.
         accept_everything(s);
         s.reply("service.status", Reply::never_answer());
       },
       "Error: kwel_rizoduro: startup timeout (1s)\n"},
  };
  for (const auto& c : cases) {
    // Each pass gets a new fake, which is gone at the end of the pass, so no reply scripted for
    // one case carries over to the next.
    auto silent = FakeDaemon::on_unix(dir.file("silent.sock"));
    c.script(*silent);
    RunOptions options;
    options.env = {{"KWEL_PROC_SOCKET", silent->socket_path()}, {"KWEL_SOCKET_DIR", sockets}};
    // Far longer than the driver's one second, so the driver can reach its own deadline and print
    // its error before this limit matters.
    options.timeout = std::chrono::seconds(10);
    expect_shown(kwel::testing::run_program(KWEL_WAIT_DRIVER, {c.command, "1"}, options),
                 {"", c.error, 1}, c.label);
  }
}

TEST_F(StartStopTest, StartAndStopAgainstTheStandInSupervisor) {
  // Its services come up and go down at once, so no wait polls twice.
  kwel::testing::supervisor(*supervisor, std::chrono::milliseconds(0));
  const Shown unknown{"",
                      "Error: service_status failed for kwel_rizoduro: RPC error -32001: service "
                      "not found: kwel_rizoduro\n",
                      1};
  expect_shown(kwel({"--stop"}), unknown, "stop before any start");

  const RunResult started = kwel({"--start"});
  expect_shown(
      started,
      {"kwel_rizoduro started (pid: Some(4001))\nkwel_rizoduro started successfully\n", "", 0},
      "start");
  EXPECT_EQ(started.out.find("sk-demo"), std::string::npos);
  expect_shown(kwel({"--stop"}),
               {"kwel_rizoduro stopped\nkwel_rizoduro stopped successfully\n", "", 0}, "stop");
  // Stopping twice is no error: the service is found down and the program again ends with status
  // 0.
  expect_shown(kwel({"--stop"}),
               {"kwel_rizoduro is already stopped\nkwel_rizoduro stopped successfully\n", "", 0},
               "stop again");

  // The start carried the store's keys to the server action.
  for (const auto& request : supervisor->requests()) {
    const Json spec = request.params().value("spec", Json());
    // The method is tested first because other requests, such as secret.get, leave spec null, and
    // looking up a name in a constant null value is not allowed.
    if (request.method() != "action.set" || spec["name"] != "kwel_rizoduro_server") continue;
    EXPECT_EQ(spec["env"]["OPENROUTER_API_KEY"], "sk-demo-openrouter");
    // The four keys and KWEL_LOG.
    EXPECT_EQ(spec["env"].size(), 5u);
  }
}

}  // namespace
}  // namespace kwel::cli::test
