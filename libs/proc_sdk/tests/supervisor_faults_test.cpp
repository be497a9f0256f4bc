// The supervisor going wrong while a start or a stop waits on it: replies of the wrong JSON
// types, a supervisor that goes away mid-wait, and states that flap between the spellings
// the facade acts on and others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwel/proc_sdk/factory.hpp"
#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/supervisor_replies.hpp"
#include "steps.hpp"

namespace kwel::proc_sdk {
namespace {

using namespace kwel::testing;
using test::Methods;
using test::Outcome;

enum class Kind { Start, Stop };

class SupervisorFaults : public ::testing::Test {
 protected:
  SupervisorFaults() { accept_all_but_status(); }

  // A fresh supervisor that accepts every request; each case scripts "service.status".
  void accept_all_but_status() {
    daemon = FakeDaemon::on_unix(dir.file("proc.sock"));
    accept_lifecycle(*daemon);
  }

  // A long time-out: every case here must end well before it.
  Outcome run(Kind kind, FactoryOptions options = test::quick()) {
    auto step = [kind](const KwelProcFactory& factory) {
      return kind == Kind::Start ? factory.restart_service("svc", ServiceBuilder("svc").build(), 60)
                                 : factory.stop_service("svc", 60);
    };
    return test::outcome_of(KwelProcFactoryBuilder().socket_path(daemon->socket_path()), step,
                            std::move(options));
  }

  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> daemon;
};

TEST_F(SupervisorFaults, StatusOfTheWrongJsonTypesEndsTheWaitAtOnce) {
  const auto unreadable = [](const std::string& what, const std::string& why) {
    return FactoryError{FactoryError::Kind::call_failed,
                        what + ": Deserialization error: Failed to deserialize result: " + why};
  };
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
    EXPECT_EQ(run(Kind::Start).error, unreadable("service_status failed", why));
    daemon->reply("service.status", Reply::result(reply));
    EXPECT_EQ(run(Kind::Stop).error, unreadable("service_status failed for svc", why));
    daemon->reply_sequence("service.status", {service_state("running"), Reply::result(reply)});
    EXPECT_EQ(run(Kind::Stop).error, unreadable("service_status failed", why));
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
    daemon->reply("service.status", service_state(kind == Kind::Start ? "starting" : "running"));
    // Gone once the wait has had its first answer, before it asks again.
    FactoryOptions options = test::quick();
    options.progress.status = [this](const WaitProgress&) { daemon->stop(); };
    EXPECT_EQ(run(kind, std::move(options)).error,
              (FactoryError{FactoryError::Kind::unreachable,
                            "service_status failed: Connection error: Failed to connect to " +
                                dir.file("proc.sock") + ": No such file or directory (errno 2)"}));
  }

  // One that hangs up on a status request instead of answering it.
  accept_all_but_status();
  daemon->reply_sequence("service.status",
                         {service_state("starting"), Reply::close_before_answer()});
  EXPECT_EQ(
      run(Kind::Start).error,
      (FactoryError{FactoryError::Kind::call_failed,
                    "service_status failed: Transport error: Request failed: end of stream"}));
  EXPECT_EQ(daemon->methods(),
            (Methods{"service.set", "service.restart", "service.status", "service.status"}));
}

TEST_F(SupervisorFaults, FlappingStatesEndOnlyOnTheExactSpellings) {
  // Close misses ("Running", "ok ", "Exited") and states of the other direction keep a wait
  // going; the first exact spelling ends it.
  daemon->reply_sequence("service.status", {service_state("starting"), service_state("Running"),
                                            service_state("exited"), service_state("ok "),
                                            Reply::result(Json::object()), service_state("RUNNING"),
                                            service_state("running")});
  Outcome start = run(Kind::Start);
  EXPECT_EQ(start.error, std::nullopt);
  EXPECT_EQ(start.out, "svc started (pid: None)\n");

  daemon->reply_sequence("service.status", {service_state("running"), service_state("Exited"),
                                            service_state("created"), service_state("running"),
                                            service_state("halted "), service_state("stopping"),
                                            service_state("halted")});
  Outcome stop = run(Kind::Stop);
  EXPECT_EQ(stop.error, std::nullopt);
  EXPECT_EQ(stop.out, "svc stopped\n");

  // Between two exact spellings, the last one seen decides.
  daemon->reply_sequence("service.status", {service_state("created"), service_state("error")});
  EXPECT_EQ(run(Kind::Start).error, (FactoryError{FactoryError::Kind::failed_state,
                                                  "svc: startup failed — state 'error'"}));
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
