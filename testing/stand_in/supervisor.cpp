/*
 * Answers a process supervisor's requests from memory through one handler installed on a
 * FakeDaemon. Actions have to be set before a service that lists them, and a service has to be set
 * before it can be restarted, stopped or queried. A restart or stop only notes the time and a
 * table of steps; the current state is worked out from the clock when a request needs it, so no
 * timer or thread is involved. Methods the handler doesn't know are passed back to the daemon
 * unanswered.
 */
#include "supervisor.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kwel/testing/supervisor_replies.hpp"

namespace kwel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Fake provider keys, all in the "core" context; anything else is a missing secret.
const std::map<std::string, std::string> kSecrets = {
    {"OPENROUTER_API_KEY", "sk-demo-openrouter"},
    {"OPENAI_API_KEY", "sk-demo-openai"},
    {"GROQ_API_KEY", "sk-demo-groq"},
    {"SAMBANOVA_API_KEY", "sk-demo-sambanova"},
};

// Shared by missing actions, services and secrets; the message tells them apart.
constexpr std::int64_t kNotFound = -32001;
constexpr std::int64_t kInvalidParams = -32602;

// A state that moves on by itself: each step is taken once its number of paces since the
// last restart or stop has passed.
struct Step {
  int paces;
  const char* state;
};
// Paces count from the start of the walk, not from the previous step: at 150 ms a pace,
// "health_checking" begins at 150 ms and "running" at 300 ms.
constexpr Step kStarting[] = {{0, "starting"}, {1, "health_checking"}, {2, "running"}};
constexpr Step kStopping[] = {{0, "stopping"}, {2, "exited"}};

struct Service {
  Json config;
  const Step* steps = nullptr;  // null: "created", never restarted
  std::size_t step_count = 0;
  Clock::time_point since;
  // Counts restarts including the first start, so 0 means the service has not run yet.
  std::int64_t run_id = 0;
  std::int64_t restarts = 0;

  std::string state(milliseconds pace) const {
    if (steps == nullptr) return "created";
    const auto elapsed = Clock::now() - since;
    std::string state;
    // Stops at the first step that isn't due, so a table has to be in ascending order and begin at
    // 0 paces. With a pace of 200 ms and 250 ms elapsed, steps 0 and 1 are due and the second
    // one's state wins.
    for (std::size_t i = 0; i < step_count && elapsed >= steps[i].paces * pace; ++i)
      state = steps[i].state;
    return state;
  }
  template <std::size_t N>
  void go(const Step (&sequence)[N]) {
    // Only the pointer is kept, so the table must outlive the service, as the constant tables
    // above do.
    steps = sequence;
    step_count = N;
    since = Clock::now();
  }
};

struct State {
  milliseconds pace;
  std::map<std::string, Json> actions;
  std::map<std::string, Service> services;
  std::int64_t next_job = 1;
};

std::optional<std::string> text_member(const Json& object, const char* key) {
  // The order matters: contains guards the lookup, since operator[] on a const object requires the
  // key to exist.
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

Reply invalid_params(const std::string& why) {
  return Reply::error(kInvalidParams, "Invalid params: " + why);
}

Reply action_set(State& state, const Json& params) {
  // value() throws on anything but an object, hence the check; a null spec then fails as a missing
  // name.
  const Json spec = params.is_object() ? params.value("spec", Json()) : Json();
  auto name = text_member(spec, "name");
  if (!name || !text_member(spec, "script"))
    return invalid_params("spec needs a name and a script");
  state.actions[*name] = spec;
  return accepted();
}

Reply service_set(State& state, const Json& params) {
  const Json config = params.is_object() ? params.value("config", Json()) : Json();
  const Json service = config.is_object() ? config.value("service", Json()) : Json();
  auto name = text_member(service, "name");
  if (!name || !text_member(config, "context_name")) {
    return invalid_params("config needs a context_name and a service name");
  }
  // Every listed action is checked before anything is stored, so a rejected request leaves an
  // earlier config in place. Without an "actions" member there is nothing to check.
  for (const Json& action : service.value("actions", Json::array())) {
    if (!action.is_string() || !state.actions.contains(action.get<std::string>())) {
      return Reply::error(kNotFound, "action not found: " + action.dump());
    }
  }
  // Replaces the config alone: a service that is set again keeps its state, run id and restart
  // count.
  state.services[*name].config = config;
  return accepted();
}

// Methods that act on a known service by name.
Reply with_service(State& state, const std::string& method, const Json& params) {
  auto name = text_member(params, "name");
  if (!name) return invalid_params("name is required");
  auto found = state.services.find(*name);
  if (found == state.services.end()) return Reply::error(kNotFound, "service not found: " + *name);
  Service& service = found->second;

  if (method == "service.restart") {
    // The first start is not a restart: after it run_id is 1 and restarts 0, after the next 2 and
    // 1. A start that follows a stop counts too.
    if (service.steps != nullptr) ++service.restarts;
    ++service.run_id;
    service.go(kStarting);
    return restart_accepted(state.next_job++);
  }
  if (method == "service.stop") {
    const std::string now = service.state(state.pace);
    // A service that has not started or has already exited stays as it is, yet the stop is still
    // accepted.
    if (now != "created" && now != "exited") service.go(kStopping);
    return stop_accepted();
  }
  // Only "service.status" gets this far, as the handler admits just three methods here.
  const std::string now = service.state(state.pace);
  Json status = {{"name", *name}, {"restarts", service.restarts}, {"state", now}};
  if (service.run_id > 0) status["current_run_id"] = service.run_id;
  // Made up from the run id, so it holds for a whole run and changes with the next: run 3 reports
  // 4003. It is still reported while stopping.
  if (now != "created" && now != "exited") status["pid"] = 4000 + service.run_id;
  return Reply::result(status);
}

Reply secret_get(const Json& params) {
  auto key = text_member(params, "key");
  if (!key) return invalid_params("key is required");
  // An absent context, or one that is not a string, counts as "core".
  const auto context = text_member(params, "context").value_or("core");
  auto found = kSecrets.find(*key);
  if (context != "core" || found == kSecrets.end()) {
    return Reply::error(kNotFound, "secret not found: " + *key);
  }
  return Reply::result({{"context_name", context},
                        {"key", *key},
                        {"tags", Json::array({"provider"})},
                        {"value", found->second}});
}

}  // namespace

void supervisor(FakeDaemon& daemon, milliseconds pace) {
  // The daemon asks the handler about one request at a time, so the state needs no lock.
  auto state = std::make_shared<State>(State{.pace = pace});
  // The handler outlives this call, so it shares ownership of the state instead of referring to a
  // local.
  daemon.handler([state](const RecordedRequest& request) -> std::optional<Reply> {
    const std::string method = request.method();
    const Json params = request.params();
    if (method == "action.set") return action_set(*state, params);
    if (method == "service.set") return service_set(*state, params);
    if (method == "secret.get") return secret_get(params);
    if (method == "service.restart" || method == "service.stop" || method == "service.status") {
      return with_service(*state, method, params);
    }
    return std::nullopt;
  });
}

}  // namespace kwel::testing
