// What a process supervisor answers, for scripting a fake one.
#pragma once

#include <cstdint>
#include <string>

#include "kwel/testing/fake_daemon.hpp"

namespace kwel::testing {

// A "service.status" reply that holds only the state.
inline Reply service_state(const std::string& state) {
  return Reply::result({{"state", state}});
}

// The replies to "action.set" and "service.set", "service.restart" and "service.stop" when
// the supervisor takes the request.
inline Reply accepted() {
  return Reply::result({{"ok", true}});
}
inline Reply restart_accepted(std::int64_t job_id = 1) {
  return Reply::result({{"job_id", job_id}, {"ok", true}});
}
inline Reply stop_accepted() {
  return Reply::result({{"cancelled", 0}, {"ok", true}});
}

// The supervisor turning a request down with a JSON-RPC error.
inline Reply refused() {
  return Reply::error(-32000, "refused");
}

// Takes every request of a start or a stop but "service.status" and "secret.get", which
// each test scripts as it needs.
inline void accept_lifecycle(FakeDaemon& daemon) {
  daemon.reply("action.set", accepted());
  daemon.reply("service.set", accepted());
  daemon.reply("service.restart", restart_accepted());
  daemon.reply("service.stop", stop_accepted());
}

}  // namespace kwel::testing
