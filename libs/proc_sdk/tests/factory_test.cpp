#include "kwel/proc_sdk/factory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::proc_sdk {
namespace {

using namespace std::chrono_literals;
using kwel::testing::FakeDaemon;
using kwel::testing::Json;
using kwel::testing::Reply;
using kwel::testing::run_sync;
using Methods = std::vector<std::string>;

// One lifecycle step on a connected factory, writing its progress lines to `out`.
using Step = std::function<StepResult<void>(const KwelProcFactory&, std::ostream&)>;

struct Outcome {
  std::optional<std::string> error;  // absent on success
  std::string out;
};

asio::awaitable<std::expected<void, Error>> connect_and_run(KwelProcFactoryBuilder builder,
                                                            Step step, std::ostream* out) {
  auto connecting = std::move(builder).connect();
  auto factory = co_await std::move(connecting);
  if (!factory) co_return std::unexpected(std::move(factory.error()));
  auto running = step(*factory, *out);
  auto result = co_await std::move(running);
  co_return result;
}

Outcome outcome_of(KwelProcFactoryBuilder builder, Step step) {
  std::ostringstream out;
  auto result = run_sync(connect_and_run(std::move(builder), std::move(step), &out));
  return {result ? std::nullopt : std::optional(result.error().message), out.str()};
}

ServiceBuildResult three_actions() {
  return ServiceBuilder("svc")
      .action(ActionBuilder("a1", "/bin/a1"))
      .action(ActionBuilder("a2", "/bin/a2"))
      .action(ActionBuilder("a3", "/bin/a3"))
      .build();
}

Step restart(std::uint64_t timeout_secs = 2) {
  return [timeout_secs](const KwelProcFactory& factory, std::ostream& out) {
    return factory.restart_service("svc", three_actions(), timeout_secs, out);
  };
}

Step stop(std::uint64_t timeout_secs = 2) {
  return [timeout_secs](const KwelProcFactory& factory, std::ostream& out) {
    return factory.stop_service("svc", timeout_secs, out);
  };
}

Reply state(const char* state) {
  return Reply::result({{"state", state}});
}
Reply boom() {
  return Reply::error(-32000, "boom");
}

class FactoryTest : public ::testing::Test {
 protected:
  Outcome step(Step s) {
    return outcome_of(KwelProcFactoryBuilder().socket_path(daemon->socket_path()), std::move(s));
  }
  double seconds_between(std::size_t first, std::size_t second) const {
    const auto requests = daemon->requests();
    return std::chrono::duration<double>(requests.at(second).received - requests.at(first).received)
        .count();
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::on_unix(dir.file("proc.sock"));
};

TEST_F(FactoryTest, RestartRegistersActionsThenServiceThenPollsAtOnce) {
  // Replies that say "ok": false still count as success.
  daemon->reply("action.set", Reply::result({{"ok", false}}));
  daemon->reply("service.set", Reply::result({{"ok", false}}));
  daemon->reply("service.restart", Reply::result({{"job_id", 3}, {"ok", false}}));
  daemon->reply("service.status", Reply::result({{"state", "running"}, {"pid", 42}}));

  const Outcome outcome = step(restart());

  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc started (pid: Some(42))\n");
  std::vector<std::string> bodies;
  for (const auto& request : daemon->requests()) bodies.push_back(request.body);
  EXPECT_EQ(
      bodies,
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"action.set","params":{"spec":{"name":"a1","script":"/bin/a1"}},"id":1})",
          R"({"jsonrpc":"2.0","method":"action.set","params":{"spec":{"name":"a2","script":"/bin/a2"}},"id":2})",
          R"({"jsonrpc":"2.0","method":"action.set","params":{"spec":{"name":"a3","script":"/bin/a3"}},"id":3})",
          R"({"jsonrpc":"2.0","method":"service.set","params":{"config":{"context_name":"core","service":{"actions":["a1","a2","a3"],"class":"user","name":"svc","status":"start"}}},"id":4})",
          R"({"jsonrpc":"2.0","method":"service.restart","params":{"name":"svc"},"id":5})",
          R"({"jsonrpc":"2.0","method":"service.status","params":{"name":"svc"},"id":6})",
      }));
  EXPECT_LT(seconds_between(4, 5), 0.25) << "the first status request waits for nothing";
}

TEST_F(FactoryTest, RegisteringNoActionsSendsTheServiceAtOnce) {
  daemon->reply("service.set", Reply::result({{"ok", true}}));
  const Outcome outcome = step([](const KwelProcFactory& factory, std::ostream&) {
    return factory.register_service_def("svc", ServiceBuilder("svc").build());
  });
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(daemon->methods(), Methods{"service.set"});
}

TEST_F(FactoryTest, PollsEveryHalfSecondUntilRunning) {
  daemon->reply("action.set", Reply::result({{"ok", true}}));
  daemon->reply("service.set", Reply::result({{"ok", true}}));
  daemon->reply("service.restart", Reply::result({{"job_id", 1}, {"ok", true}}));
  daemon->reply_sequence("service.status", {state("starting"), Reply::result(Json::object()),
                                            Reply::result({{"state", "running"}, {"pid", 7}})});

  const Outcome outcome = step(restart());

  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc started (pid: Some(7))\n");
  ASSERT_EQ(daemon->methods(),
            (Methods{"action.set", "action.set", "action.set", "service.set", "service.restart",
                     "service.status", "service.status", "service.status"}));
  for (std::size_t i : {5u, 6u}) {
    EXPECT_GE(seconds_between(i, i + 1), 0.45);
    EXPECT_LT(seconds_between(i, i + 1), 0.9);
  }
}

struct StepCase {
  const char* label;
  std::function<void(FakeDaemon&)> script;
  std::optional<std::string> error;
  std::string out;
  Methods methods;
};
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.label;
}

class StepOutcomes : public FactoryTest, public ::testing::WithParamInterface<StepCase> {};

const Methods kRegistered = {"action.set", "action.set", "action.set", "service.set",
                             "service.restart"};
Methods registered_then(std::initializer_list<std::string> more) {
  Methods methods = kRegistered;
  methods.insert(methods.end(), more);
  return methods;
}

// Success for every call but "service.status", unless a case scripts otherwise.
void supervisor_accepts(FakeDaemon& daemon) {
  daemon.reply("action.set", Reply::result({{"ok", true}}));
  daemon.reply("service.set", Reply::result({{"ok", true}}));
  daemon.reply("service.restart", Reply::result({{"job_id", 1}, {"ok", true}}));
  daemon.reply("service.stop", Reply::result({{"cancelled", 0}, {"ok", true}}));
}

class StartOutcomes : public StepOutcomes {};

TEST_P(StartOutcomes, EndAsExpected) {
  supervisor_accepts(*daemon);
  GetParam().script(*daemon);
  const Outcome outcome = step(restart(1));
  EXPECT_EQ(outcome.error, GetParam().error);
  EXPECT_EQ(outcome.out, GetParam().out);
  EXPECT_EQ(daemon->methods(), GetParam().methods);
}

INSTANTIATE_TEST_SUITE_P(
    Facade, StartOutcomes,
    ::testing::Values(
        StepCase{"ok_without_pid", [](FakeDaemon& d) { d.reply("service.status", state("ok")); },
                 std::nullopt, "svc started (pid: None)\n", registered_then({"service.status"})},
        StepCase{"second_action_fails",
                 [](FakeDaemon& d) {
                   d.reply_sequence("action.set", {Reply::result({{"ok", true}}), boom(),
                                                   Reply::result({{"ok", true}})});
                 },
                 "action_set failed for a2: RPC error -32000: boom",
                 "",
                 {"action.set", "action.set"}},
        StepCase{"service_set_fails",
                 [](FakeDaemon& d) { d.reply("service.set", boom()); },
                 "service_set failed for svc: RPC error -32000: boom",
                 "",
                 {"action.set", "action.set", "action.set", "service.set"}},
        StepCase{"restart_fails", [](FakeDaemon& d) { d.reply("service.restart", boom()); },
                 "service_restart failed for svc: RPC error -32000: boom", "", kRegistered},
        StepCase{"status_fails", [](FakeDaemon& d) { d.reply("service.status", boom()); },
                 "service_status failed: RPC error -32000: boom", "",
                 registered_then({"service.status"})},
        StepCase{"failed", [](FakeDaemon& d) { d.reply("service.status", state("failed")); },
                 "svc: startup failed — state 'failed'", "", registered_then({"service.status"})},
        StepCase{"error_after_waiting",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status", {state("exited"), state("error")});
                 },
                 "svc: startup failed — state 'error'", "",
                 registered_then({"service.status", "service.status"})}),
    [](const auto& info) { return std::string(info.param.label); });

class StopOutcomes : public StepOutcomes {};

TEST_P(StopOutcomes, EndAsExpected) {
  supervisor_accepts(*daemon);
  GetParam().script(*daemon);
  const Outcome outcome = step(stop(1));
  EXPECT_EQ(outcome.error, GetParam().error);
  EXPECT_EQ(outcome.out, GetParam().out);
  EXPECT_EQ(daemon->methods(), GetParam().methods);
}

StepCase already_stopped(const char* label, const char* state_name) {
  return {label,
          [state_name](FakeDaemon& d) { d.reply("service.status", state(state_name)); },
          std::nullopt,
          "svc is already stopped\n",
          {"service.status"}};
}

INSTANTIATE_TEST_SUITE_P(
    Facade, StopOutcomes,
    ::testing::Values(
        already_stopped("created", "created"), already_stopped("exited", "exited"),
        already_stopped("halted", "halted"),
        StepCase{"running_until_halted",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status",
                                    {state("running"), state("stopping"), state("halted")});
                 },
                 std::nullopt,
                 "svc stopped\n",
                 {"service.status", "service.stop", "service.status", "service.status"}},
        StepCase{
            "no_state_is_not_stopped",
            [](FakeDaemon& d) {
              d.reply_sequence("service.status", {Reply::result(Json::object()), state("exited")});
            },
            std::nullopt,
            "svc stopped\n",
            {"service.status", "service.stop", "service.status"}},
        StepCase{"failed_stays_failed",
                 [](FakeDaemon& d) { d.reply("service.status", state("failed")); },
                 "svc: stop failed — state 'failed'",
                 "",
                 {"service.status", "service.stop", "service.status"}},
        StepCase{"error_while_stopping",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status", {state("ok"), state("error")});
                 },
                 "svc: stop failed — state 'error'",
                 "",
                 {"service.status", "service.stop", "service.status"}},
        StepCase{"first_status_fails",
                 [](FakeDaemon& d) { d.reply("service.status", boom()); },
                 "service_status failed for svc: RPC error -32000: boom",
                 "",
                 {"service.status"}},
        StepCase{"stop_fails",
                 [](FakeDaemon& d) {
                   d.reply("service.status", state("running"));
                   d.reply("service.stop", boom());
                 },
                 "service_stop failed for svc: RPC error -32000: boom",
                 "",
                 {"service.status", "service.stop"}},
        StepCase{"status_fails_while_waiting",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status", {state("running"), boom()});
                 },
                 "service_status failed: RPC error -32000: boom",
                 "",
                 {"service.status", "service.stop", "service.status"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FactoryTest, WaitingLoopsEndAtTheirDeadline) {
  supervisor_accepts(*daemon);
  // No state at all never ends a start; "created" ends a stop before it starts, but is no
  // end while waiting.
  daemon->reply("service.status", Reply::result(Json::object()));
  const auto started_at = std::chrono::steady_clock::now();
  EXPECT_EQ(step(restart(1)).error, "svc: startup timeout (1s)");
  EXPECT_GE(std::chrono::steady_clock::now() - started_at, 1s);
  // Polled at 0, 0.5 and perhaps just at 1 s, then the deadline has passed.
  const std::size_t polls = daemon->methods().size() - kRegistered.size();
  EXPECT_GE(polls, 2u);
  EXPECT_LE(polls, 3u);

  auto stopping = FakeDaemon::on_unix(dir.file("stopping.sock"));
  supervisor_accepts(*stopping);
  stopping->reply_sequence("service.status", {state("running"), state("created")});
  EXPECT_EQ(
      outcome_of(KwelProcFactoryBuilder().socket_path(stopping->socket_path()), stop(1)).error,
      "svc: stop timeout (1s)");
  const Methods methods = stopping->methods();
  ASSERT_GE(methods.size(), 4u);
  EXPECT_LE(methods.size(), 5u);
  EXPECT_EQ(Methods(methods.begin(), methods.begin() + 3),
            (Methods{"service.status", "service.stop", "service.status"}));
}

TEST_F(FactoryTest, ATimeOutBeyondTheClockMeansWaitingWithoutEnd) {
  supervisor_accepts(*daemon);
  daemon->reply_sequence("service.status", {state("starting"), state("running")});
  const Outcome outcome = step(restart(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc started (pid: None)\n");
}

asio::awaitable<std::expected<void, Error>> wait_on(std::string socket, std::ostream* out) {
  auto connecting = KwelProcRPCAPIClient::connect_socket(socket);
  auto client = co_await std::move(connecting);
  if (!client) co_return std::unexpected(Error::from(client.error()));
  auto waiting = wait_exited(*client, "svc", 1, *out);
  auto result = co_await std::move(waiting);
  co_return result;
}

TEST_F(FactoryTest, WaitExitedAsksNothingButTheStatus) {
  daemon->reply("service.status", state("exited"));
  std::ostringstream out;
  EXPECT_TRUE(run_sync(wait_on(daemon->socket_path(), &out)).has_value());
  EXPECT_EQ(out.str(), "svc stopped\n");
  EXPECT_EQ(daemon->methods(), Methods{"service.status"});
}

// ---- connecting ----------------------------------------------------------------------------

Step stop_now() {
  return stop(1);
}

TEST_F(FactoryTest, ConnectsToTheDefaultSocket) {
  daemon->reply("service.status", state("exited"));
  kwel::testing::ScopedEnv env({{"KWEL_PROC_SOCKET", daemon->socket_path()}});
  const Outcome outcome = outcome_of(KwelProcFactoryBuilder(), stop_now());
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc is already stopped\n");
}

TEST_F(FactoryTest, ConnectsToAUrl) {
  auto tcp = FakeDaemon::on_tcp();
  tcp->reply("service.status", state("halted"));
  EXPECT_EQ(outcome_of(KwelProcFactoryBuilder().url(tcp->url()), stop_now()).out,
            "svc is already stopped\n");
  EXPECT_EQ(tcp->methods(), Methods{"service.status"});
}

TEST_F(FactoryTest, NamesTheTargetThatCouldNotBeReached) {
  const std::string missing = dir.file("missing.sock");
  const std::string socket_error =
      run_sync(OpenRpcTransport::unix_socket(missing)).error().display();
  {
    kwel::testing::ScopedEnv env({{"KWEL_PROC_SOCKET", missing}});
    EXPECT_EQ(outcome_of(KwelProcFactoryBuilder(), stop_now()).error,
              "failed to connect to default socket " + missing + ": " + socket_error);
  }
  EXPECT_EQ(outcome_of(KwelProcFactoryBuilder().socket_path(missing), stop_now()).error,
            "failed to connect to socket " + missing + ": " + socket_error);

  const std::string url = "https://localhost:1/rpc";
  kwel::openrpc::HttpOptions untrusted;
  untrusted.extra_ca_file = dir.file("missing.pem");
  const std::string url_error = OpenRpcTransport::http(url, untrusted).error().display();
  EXPECT_EQ(outcome_of(KwelProcFactoryBuilder().url(url, untrusted), stop_now()).error,
            "failed to connect to " + url + ": " + url_error);
  EXPECT_EQ(daemon->methods(), Methods{});
}

}  // namespace
}  // namespace kwel::proc_sdk
