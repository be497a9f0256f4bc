// The supervisor going wrong while a start or a stop waits on it: replies of the wrong JSON
// types, a supervisor that goes away mid-wait, and states that flap between the spellings
// the facade acts on and others.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kwel/proc_sdk/factory.hpp"
#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "run.hpp"

namespace kwel::proc_sdk {
namespace {

using namespace std::chrono_literals;
using kwel::testing::FakeDaemon;
using kwel::testing::Json;
using kwel::testing::Reply;
using Clock = std::chrono::steady_clock;
using Methods = std::vector<std::string>;

enum class Kind { Start, Stop };

struct Outcome {
  std::string error;  // empty on success
  std::string out;
};

asio::awaitable<std::expected<void, Error>> connect_and_run(std::string path, Kind kind,
                                                            std::uint64_t timeout_secs,
                                                            std::ostream* out) {
  auto connecting = KwelProcFactoryBuilder().socket_path(std::move(path)).connect();
  auto factory = co_await std::move(connecting);
  if (!factory) co_return std::unexpected(std::move(factory.error()));
  if (kind == Kind::Start) {
    auto starting =
        factory->restart_service("svc", ServiceBuilder("svc").build(), timeout_secs, *out);
    auto started = co_await std::move(starting);
    co_return started;
  }
  auto stopping = factory->stop_service("svc", timeout_secs, *out);
  auto stopped = co_await std::move(stopping);
  co_return stopped;
}

Reply state(const char* name) {
  return Reply::result({{"state", name}});
}

class SupervisorFaults : public ::testing::Test {
 protected:
  SupervisorFaults() { accept_all_but_status(); }

  // A fresh supervisor that accepts every request; each case scripts "service.status".
  void accept_all_but_status() {
    daemon = FakeDaemon::on_unix(dir.file("proc.sock"));
    daemon->reply("service.set", Reply::result({{"ok", true}}));
    daemon->reply("service.restart", Reply::result({{"job_id", 1}, {"ok", true}}));
    daemon->reply("service.stop", Reply::result({{"cancelled", 0}, {"ok", true}}));
  }

  // Long time-outs: every case here must end well before them.
  Outcome run(Kind kind, std::uint64_t timeout_secs = 60) {
    std::ostringstream out;
    auto result = test::run(connect_and_run(daemon->socket_path(), kind, timeout_secs, &out));
    return {result ? "" : result.error().message, out.str()};
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> daemon;
};

TEST_F(SupervisorFaults, StatusOfTheWrongJsonTypesEndsTheWaitAtOnce) {
  const std::string unreadable = "Deserialization error: Failed to deserialize result: ";
  const std::pair<Json, std::string> replies[] = {
      {{{"state", 5}}, "state: expected a string, found an integer"},
      {{{"state", Json::array({"running"})}}, "state: expected a string, found an array"},
      {{{"state", "running"}, {"pid", "42"}},
       "pid: expected a signed 64-bit integer, found a string"},
      {{{"state", "running"}, {"pid", 1.5}},
       "pid: expected a signed 64-bit integer, found a floating-point number"},
      {{{"state", "exited"}, {"restarts", 9223372036854775808u}},
       "restarts: 9223372036854775808 is out of range for a signed 64-bit integer"},
      {"running", "expected an object, found a string"},
      {Json::array({nullptr, "svc"}), "expected an array of 5 elements, found 2"},
  };
  for (const auto& [reply, why] : replies) {
    SCOPED_TRACE(reply.dump());
    // While starting, while stopping, and in the question a stop begins with.
    daemon->reply_sequence("service.status", {Reply::result(reply)});
    EXPECT_EQ(run(Kind::Start).error, "service_status failed: " + unreadable + why);
    daemon->reply("service.status", Reply::result(reply));
    EXPECT_EQ(run(Kind::Stop).error, "service_status failed for svc: " + unreadable + why);
    daemon->reply_sequence("service.status", {state("running"), Reply::result(reply)});
    EXPECT_EQ(run(Kind::Stop).error, "service_status failed: " + unreadable + why);
  }
  const Methods start = {"service.set", "service.restart", "service.status"};
  const Methods stop_asked = {"service.status"};
  const Methods stop_waited = {"service.status", "service.stop", "service.status"};
  Methods expected;
  for (std::size_t i = 0; i < std::size(replies); ++i) {
    for (const auto* methods : {&start, &stop_asked, &stop_waited})
      expected.insert(expected.end(), methods->begin(), methods->end());
  }
  EXPECT_EQ(daemon->methods(), expected) << "no status request after an unreadable one";
}

TEST_F(SupervisorFaults, ASupervisorThatGoesAwayMidWaitEndsItAtOnce) {
  for (Kind kind : {Kind::Start, Kind::Stop}) {
    SCOPED_TRACE(kind == Kind::Start ? "start" : "stop");
    accept_all_but_status();
    daemon->reply("service.status", state(kind == Kind::Start ? "starting" : "running"));
    auto outcome = std::async(std::launch::async, [this, kind] { return run(kind); });
    // Gone once the wait's first status request (the third request either way) has had its
    // answer, and before the next one half a second later.
    ASSERT_TRUE(daemon->wait_for_requests(3, 10s));
    std::this_thread::sleep_for(200ms);
    daemon->stop();
    const auto gone_at = Clock::now();
    EXPECT_EQ(outcome.get().error,
              "service_status failed: Connection error: Failed to connect to " +
                  dir.file("proc.sock") + ": No such file or directory (errno 2)");
    EXPECT_LT(Clock::now() - gone_at, 2s) << "the next poll fails and nothing polls after it";
  }

  // One that hangs up on a status request instead of answering it.
  accept_all_but_status();
  daemon->reply_sequence("service.status", {state("starting"), Reply::close_before_answer()});
  EXPECT_EQ(run(Kind::Start).error,
            "service_status failed: Transport error: Request failed: end of stream");
  EXPECT_EQ(daemon->methods(),
            (Methods{"service.set", "service.restart", "service.status", "service.status"}));
}

TEST_F(SupervisorFaults, FlappingStatesEndOnlyOnTheExactSpellings) {
  // Close misses ("Running", "ok ", "Exited") and states of the other direction keep a wait
  // going; the first exact spelling ends it.
  daemon->reply_sequence("service.status",
                         {state("starting"), state("Running"), state("exited"), state("ok "),
                          Reply::result(Json::object()), state("RUNNING"), state("running")});
  Outcome start = run(Kind::Start);
  EXPECT_EQ(start.error, "");
  EXPECT_EQ(start.out, "svc started (pid: None)\n");

  daemon->reply_sequence("service.status",
                         {state("running"), state("Exited"), state("created"), state("running"),
                          state("halted "), state("stopping"), state("halted")});
  Outcome stop = run(Kind::Stop);
  EXPECT_EQ(stop.error, "");
  EXPECT_EQ(stop.out, "svc stopped\n");

  // Between two exact spellings, the last one seen decides.
  daemon->reply_sequence("service.status", {state("created"), state("error")});
  EXPECT_EQ(run(Kind::Start).error, "svc: startup failed — state 'error'");
  EXPECT_EQ(daemon->methods(),
            (Methods{"service.set",    "service.restart", "service.status", "service.status",
                     "service.status", "service.status",  "service.status", "service.status",
                     "service.status",  // the start
                     "service.status", "service.stop",    "service.status", "service.status",
                     "service.status", "service.status",  "service.status",
                     "service.status",  // the stop
                     "service.set",    "service.restart", "service.status", "service.status"}));
}

}  // namespace
}  // namespace kwel::proc_sdk
