#include "kwel/proc_sdk/factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/supervisor_replies.hpp"
#include "steps.hpp"

namespace kwel::proc_sdk {

// Shown when a decision differs from the one expected.
void PrintTo(const std::expected<WaitStep, FactoryError>& decision, std::ostream* os) {
  if (!decision) {
    *os << "error ";
    PrintTo(decision.error(), os);
    return;
  }
  constexpr const char* names[] = {"ask", "sleep", "done"};
  *os << names[static_cast<int>(*decision)];
}

namespace {

using namespace std::chrono_literals;
using namespace kwel::testing;
using test::Methods;
using test::Outcome;
using test::outcome_of;
using test::Step;

// ---- the waits' decision --------------------------------------------------------------------

TEST(WaitDecision, FollowsTheStateTableAndTheDeadline) {
  const auto began = WaitClock::time_point() + 1h;
  const Wait start{Wait::For::running, "svc", 60, began + 60s};
  const Wait stop{Wait::For::exited, "svc", 30, began + 30s};
  const auto status = [](std::optional<std::string> state) {
    ServiceStatusOutput out;
    out.state = std::move(state);
    return StatusReply(out);
  };
  const auto startup_failed = [](const char* state) {
    return FactoryError{FactoryError::Kind::failed_state,
                        "svc: startup failed — state '" + std::string(state) + "'"};
  };
  const auto stop_failed = [](const char* state) {
    return FactoryError{FactoryError::Kind::failed_state,
                        "svc: stop failed — state '" + std::string(state) + "'"};
  };
  using Expected = std::expected<WaitStep, FactoryError>;
  const Expected ask = WaitStep::ask, sleep = WaitStep::sleep, done = WaitStep::done;
  struct Case {
    const char* label;
    const Wait& wait;
    std::optional<StatusReply> reply;  // none: about to ask
    WaitClock::time_point now;
    Expected decision;
  };
  const Case cases[] = {
      {"asks at once", start, std::nullopt, began, ask},
      {"asks at the deadline itself", start, std::nullopt, began + 60s, ask},
      {"times out only past the deadline", start, std::nullopt, began + 60s + 1ns,
       std::unexpected(FactoryError{FactoryError::Kind::timed_out, "svc: startup timeout (60s)"})},
      {"stop times out", stop, std::nullopt, began + 31s,
       std::unexpected(FactoryError{FactoryError::Kind::timed_out, "svc: stop timeout (30s)"})},
      {"running", start, status("running"), began, done},
      {"ok", start, status("ok"), began, done},
      {"running after the deadline still counts", start, status("running"), began + 1h, done},
      {"failed", start, status("failed"), began, std::unexpected(startup_failed("failed"))},
      {"error", start, status("error"), began, std::unexpected(startup_failed("error"))},
      {"no state", start, status(std::nullopt), began, sleep},
      {"exited while starting", start, status("exited"), began, sleep},
      {"created while starting", start, status("created"), began, sleep},
      {"a close miss", start, status("Running"), began, sleep},
      {"an unknown state past the deadline waits to ask", start, status("starting"), began + 1h,
       sleep},
      {"exited", stop, status("exited"), began, done},
      {"halted", stop, status("halted"), began, done},
      {"running while stopping", stop, status("running"), began, sleep},
      {"created while stopping", stop, status("created"), began, sleep},
      {"failed while stopping", stop, status("failed"), began,
       std::unexpected(stop_failed("failed"))},
      {"error while stopping", stop, status("error"), began, std::unexpected(stop_failed("error"))},
      {"refused", start, StatusReply(std::unexpect, OpenRpcError::RpcError{-32000, "refused", {}}),
       began,
       std::unexpected(FactoryError{FactoryError::Kind::call_failed,
                                    "service_status failed: RPC error -32000: refused"})},
      {"unreachable", stop, StatusReply(std::unexpect, OpenRpcError::Connection{"gone"}), began,
       std::unexpected(FactoryError{FactoryError::Kind::unreachable,
                                    "service_status failed: Connection error: gone"})},
      {"unreadable", start, StatusReply(std::unexpect, OpenRpcError::Deserialization{"bad"}), began,
       std::unexpected(FactoryError{FactoryError::Kind::call_failed,
                                    "service_status failed: Deserialization error: bad"})},
      {"a status the deadline cut short", stop,
       StatusReply(std::unexpect, OpenRpcError::Timeout{"Request failed: timed out after 2s"}),
       began + 30s,
       std::unexpected(FactoryError{FactoryError::Kind::timed_out, "svc: stop timeout (30s)"})},
      {"a status that ran out of its own time first", start,
       StatusReply(std::unexpect, OpenRpcError::Timeout{"Request failed: timed out after 2s"}),
       began + 2s,
       std::unexpected(
           FactoryError{FactoryError::Kind::timed_out,
                        "service_status failed: Timeout: Request failed: timed out after 2s"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_wait(c.wait, c.reply ? &*c.reply : nullptr, c.now), c.decision) << c.label;
  }
}

// ---- the steps over a socket ----------------------------------------------------------------

ServiceBuildResult three_actions() {
  return ServiceBuilder("svc")
      .action(ActionBuilder("a1", "/bin/a1"))
      .action(ActionBuilder("a2", "/bin/a2"))
      .action(ActionBuilder("a3", "/bin/a3"))
      .build();
}

Step restart(std::uint64_t timeout_secs = 2) {
  return [timeout_secs](const KwelProcFactory& factory) {
    return factory.restart_service("svc", three_actions(), timeout_secs);
  };
}

Step stop(std::uint64_t timeout_secs = 2) {
  return [timeout_secs](const KwelProcFactory& factory) {
    return factory.stop_service("svc", timeout_secs);
  };
}

class FactoryTest : public ::testing::Test {
 protected:
  Outcome step(Step s, FactoryOptions options = test::quick()) {
    return outcome_of(KwelProcFactoryBuilder().socket_path(daemon->socket_path()), std::move(s),
                      std::move(options));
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
}

TEST_F(FactoryTest, RegisteringNoActionsSendsTheServiceAtOnce) {
  daemon->reply("service.set", accepted());
  const Outcome outcome = step([](const KwelProcFactory& factory) {
    return factory.register_service_def("svc", ServiceBuilder("svc").build());
  });
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(daemon->methods(), Methods{"service.set"});
}

TEST_F(FactoryTest, PollsUntilRunningAndReportsEachStatus) {
  accept_lifecycle(*daemon);
  daemon->reply_sequence("service.status",
                         {service_state("starting"), Reply::result(Json::object()),
                          Reply::result({{"state", "running"}, {"pid", 7}})});
  std::vector<WaitProgress> seen;
  FactoryOptions options = test::quick();
  options.progress.status = [&seen](const WaitProgress& progress) { seen.push_back(progress); };

  const Outcome outcome = step(restart(), std::move(options));

  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc started (pid: Some(7))\n");
  EXPECT_EQ(daemon->methods(),
            (Methods{"action.set", "action.set", "action.set", "service.set", "service.restart",
                     "service.status", "service.status", "service.status"}));
  ASSERT_EQ(seen.size(), 3u);
  const std::optional<std::string> states[] = {"starting", std::nullopt, "running"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].service, "svc");
    EXPECT_EQ(seen[i].state, states[i]);
    EXPECT_EQ(seen[i].timeout_secs, 2u);
    if (i > 0) {
      EXPECT_GE(seen[i].waited, seen[i - 1].waited);
    }
  }
}

struct StepCase {
  const char* label;
  std::function<void(FakeDaemon&)> script;
  std::optional<FactoryError> error;
  std::string out;
  Methods methods;
};
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.label;
}

class StepOutcomes : public FactoryTest, public ::testing::WithParamInterface<StepCase> {
 protected:
  // Runs `s` against the case's supervisor, which takes every other request.
  void expect_case(Step s) {
    accept_lifecycle(*daemon);
    GetParam().script(*daemon);
    const Outcome outcome = step(std::move(s));
    EXPECT_EQ(outcome.error, GetParam().error);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(daemon->methods(), GetParam().methods);
  }
};

const Methods kRegistered = {"action.set", "action.set", "action.set", "service.set",
                             "service.restart"};
Methods registered_then(std::initializer_list<std::string> more) {
  Methods methods = kRegistered;
  methods.insert(methods.end(), more);
  return methods;
}

FactoryError refused_in(const std::string& what) {
  return FactoryError{FactoryError::Kind::call_failed, what + ": RPC error -32000: refused"};
}

class StartOutcomes : public StepOutcomes {};

TEST_P(StartOutcomes, EndAsExpected) {
  expect_case(restart(1));
}

INSTANTIATE_TEST_SUITE_P(
    Facade, StartOutcomes,
    ::testing::Values(
        StepCase{"ok_without_pid",
                 [](FakeDaemon& d) { d.reply("service.status", service_state("ok")); },
                 std::nullopt, "svc started (pid: None)\n", registered_then({"service.status"})},
        StepCase{"second_action_fails",
                 [](FakeDaemon& d) {
                   d.reply_sequence("action.set", {accepted(), refused(), accepted()});
                 },
                 refused_in("action_set failed for a2"),
                 "",
                 {"action.set", "action.set"}},
        StepCase{"service_set_fails",
                 [](FakeDaemon& d) { d.reply("service.set", refused()); },
                 refused_in("service_set failed for svc"),
                 "",
                 {"action.set", "action.set", "action.set", "service.set"}},
        StepCase{"restart_fails", [](FakeDaemon& d) { d.reply("service.restart", refused()); },
                 refused_in("service_restart failed for svc"), "", kRegistered},
        StepCase{"status_fails", [](FakeDaemon& d) { d.reply("service.status", refused()); },
                 refused_in("service_status failed"), "", registered_then({"service.status"})},
        StepCase{
            "failed", [](FakeDaemon& d) { d.reply("service.status", service_state("failed")); },
            FactoryError{FactoryError::Kind::failed_state, "svc: startup failed — state 'failed'"},
            "", registered_then({"service.status"})},
        StepCase{
            "error_after_waiting",
            [](FakeDaemon& d) {
              d.reply_sequence("service.status", {service_state("exited"), service_state("error")});
            },
            FactoryError{FactoryError::Kind::failed_state, "svc: startup failed — state 'error'"},
            "", registered_then({"service.status", "service.status"})}),
    [](const auto& c) { return std::string(c.param.label); });

class StopOutcomes : public StepOutcomes {};

TEST_P(StopOutcomes, EndAsExpected) {
  expect_case(stop(1));
}

StepCase already_stopped(const char* label, const char* state_name) {
  return {label,
          [state_name](FakeDaemon& d) { d.reply("service.status", service_state(state_name)); },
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
                                    {service_state("running"), service_state("stopping"),
                                     service_state("halted")});
                 },
                 std::nullopt,
                 "svc stopped\n",
                 {"service.status", "service.stop", "service.status", "service.status"}},
        StepCase{"no_state_is_not_stopped",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status",
                                    {Reply::result(Json::object()), service_state("exited")});
                 },
                 std::nullopt,
                 "svc stopped\n",
                 {"service.status", "service.stop", "service.status"}},
        StepCase{
            "failed_stays_failed",
            [](FakeDaemon& d) { d.reply("service.status", service_state("failed")); },
            FactoryError{FactoryError::Kind::failed_state, "svc: stop failed — state 'failed'"},
            "",
            {"service.status", "service.stop", "service.status"}},
        StepCase{"error_while_stopping",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status",
                                    {service_state("ok"), service_state("error")});
                 },
                 FactoryError{FactoryError::Kind::failed_state, "svc: stop failed — state 'error'"},
                 "",
                 {"service.status", "service.stop", "service.status"}},
        StepCase{"first_status_fails",
                 [](FakeDaemon& d) { d.reply("service.status", refused()); },
                 refused_in("service_status failed for svc"),
                 "",
                 {"service.status"}},
        StepCase{"stop_fails",
                 [](FakeDaemon& d) {
                   d.reply("service.status", service_state("running"));
                   d.reply("service.stop", refused());
                 },
                 refused_in("service_stop failed for svc"),
                 "",
                 {"service.status", "service.stop"}},
        StepCase{"status_fails_while_waiting",
                 [](FakeDaemon& d) {
                   d.reply_sequence("service.status", {service_state("running"), refused()});
                 },
                 refused_in("service_status failed"),
                 "",
                 {"service.status", "service.stop", "service.status"}}),
    [](const auto& c) { return std::string(c.param.label); });

// Whether the calls a step made, in order, are where it may have stopped on the way through
// `all`.
::testing::AssertionResult stopped_on_the_way(const Methods& made, const Methods& all) {
  if (made.size() <= all.size() && std::equal(made.begin(), made.end(), all.begin())) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << made.size() << " calls, not a start of the way";
}

TEST_F(FactoryTest, WaitsEndAtTheirDeadline) {
  // A limit of its own, and the options' limit for a step that is given none. A limit of
  // nothing leaves room for one question at most, and may cut the first call short.
  accept_lifecycle(*daemon);
  daemon->reply("service.status", Reply::result(Json::object()));
  const Outcome started = step(restart(0));
  EXPECT_EQ(started.error,
            (FactoryError{FactoryError::Kind::timed_out, "svc: startup timeout (0s)"}));
  EXPECT_TRUE(stopped_on_the_way(daemon->methods(), registered_then({"service.status"})));

  auto stopping = FakeDaemon::on_unix(dir.file("stopping.sock"));
  accept_lifecycle(*stopping);
  stopping->reply_sequence("service.status", {service_state("running"), service_state("created")});
  FactoryOptions options = test::quick();
  options.stop_timeout_secs = 0;
  const Outcome stopped = outcome_of(
      KwelProcFactoryBuilder().socket_path(stopping->socket_path()),
      [](const KwelProcFactory& factory) { return factory.stop_service("svc"); }, options);
  EXPECT_EQ(stopped.error, (FactoryError{FactoryError::Kind::timed_out, "svc: stop timeout (0s)"}));
  EXPECT_TRUE(stopped_on_the_way(stopping->methods(),
                                 {"service.status", "service.stop", "service.status"}));
}

// A supervisor that stops answering holds no step past its time-out: neither a call before
// the wait nor one inside it.
TEST_F(FactoryTest, ACallThatGetsNoAnswerEndsAtTheDeadline) {
  struct Case {
    const char* label;
    std::function<void(FakeDaemon&)> script;
    Step step;
    std::string error;
    Methods methods;
  };
  const Case cases[] = {
      {"registering",
       [](FakeDaemon& d) { d.reply("action.set", Reply::never_answer()); },
       restart(1),
       "svc: startup timeout (1s)",
       {"action.set"}},
      {"waiting to run", [](FakeDaemon& d) { d.reply("service.status", Reply::never_answer()); },
       restart(1), "svc: startup timeout (1s)", registered_then({"service.status"})},
      {"asking before a stop",
       [](FakeDaemon& d) { d.reply("service.status", Reply::never_answer()); },
       stop(1),
       "svc: stop timeout (1s)",
       {"service.status"}},
      {"waiting to exit",
       [](FakeDaemon& d) {
         d.reply_sequence("service.status", {service_state("running"), Reply::never_answer()});
       },
       stop(1),
       "svc: stop timeout (1s)",
       {"service.status", "service.stop", "service.status"}},
  };
  for (const auto& c : cases) {
    auto supervisor = FakeDaemon::on_unix(dir.file("silent.sock"));
    accept_lifecycle(*supervisor);
    c.script(*supervisor);
    const auto began = std::chrono::steady_clock::now();
    const Outcome outcome =
        outcome_of(KwelProcFactoryBuilder().socket_path(supervisor->socket_path()), c.step);
    EXPECT_EQ(outcome.error, (FactoryError{FactoryError::Kind::timed_out, c.error})) << c.label;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << c.label;
    EXPECT_EQ(supervisor->methods(), c.methods) << c.label;
  }
}

TEST_F(FactoryTest, ATimeOutBeyondTheClockMeansWaitingWithoutEnd) {
  accept_lifecycle(*daemon);
  daemon->reply_sequence("service.status", {service_state("starting"), service_state("running")});
  const Outcome outcome = step(restart(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc started (pid: None)\n");
}

asio::awaitable<std::expected<void, FactoryError>> wait_on(std::string socket, std::ostream* out) {
  auto connecting = KwelProcRPCAPIClient::connect_socket(socket);
  auto client = co_await std::move(connecting);
  if (!client) co_return std::unexpected(FactoryError::of_call("connecting", client.error()));
  auto waiting = wait_exited(*client, "svc", 1, {.progress = lines_to(*out)});
  auto result = co_await std::move(waiting);
  co_return result;
}

TEST_F(FactoryTest, WaitExitedAsksNothingButTheStatus) {
  daemon->reply("service.status", service_state("exited"));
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
  daemon->reply("service.status", service_state("exited"));
  kwel::testing::ScopedEnv env({{"KWEL_PROC_SOCKET", daemon->socket_path()}});
  const Outcome outcome = outcome_of(KwelProcFactoryBuilder(), stop_now());
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.out, "svc is already stopped\n");
}

TEST_F(FactoryTest, ConnectsToAUrl) {
  auto tcp = FakeDaemon::on_tcp();
  tcp->reply("service.status", service_state("halted"));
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
    EXPECT_EQ(
        outcome_of(KwelProcFactoryBuilder(), stop_now()).error,
        (FactoryError{FactoryError::Kind::unreachable,
                      "failed to connect to default socket " + missing + ": " + socket_error}));
  }
  EXPECT_EQ(outcome_of(KwelProcFactoryBuilder().socket_path(missing), stop_now()).error,
            (FactoryError{FactoryError::Kind::unreachable,
                          "failed to connect to socket " + missing + ": " + socket_error}));

  // The password in the URL stays out of the message.
  const std::string url = "https://ann:s3cret@localhost:1/rpc";
  kwel::openrpc::TransportOptions untrusted;
  untrusted.extra_ca_file = dir.file("missing.pem");
  FactoryOptions options = test::quick();
  options.transport = untrusted;
  EXPECT_EQ(outcome_of(KwelProcFactoryBuilder().url(url), stop_now(), options).error,
            (FactoryError{FactoryError::Kind::unreachable,
                          "failed to connect to https://ann:***@localhost:1/rpc: " +
                              OpenRpcTransport::http(url, untrusted).error().display()}));
  EXPECT_EQ(daemon->methods(), Methods{});
}

}  // namespace
}  // namespace kwel::proc_sdk
