// The stand-in's process supervisor: keeps actions and services in memory, walks a
// restarted service through a few states to "running" and a stopped one to "exited", and
// answers "secret.get" from a small store of fake keys.
#pragma once

#include <chrono>

#include "kwel/testing/fake_daemon.hpp"

namespace kwel::testing {

// Each state of a walk lasts `pace`, as a real service takes a moment to come up; with no pace
// a service is at the end of its walk at once.
void supervisor(FakeDaemon& daemon,
                std::chrono::milliseconds pace = std::chrono::milliseconds(150));

}  // namespace kwel::testing
