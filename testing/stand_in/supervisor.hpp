// The stand-in's process supervisor: keeps actions and services in memory, walks a
// restarted service through a few states to "running" and a stopped one to "exited" within a
// few hundred milliseconds, and answers "secret.get" from a small store of fake keys.
#pragma once

#include "kwel/testing/fake_daemon.hpp"

namespace kwel::testing {

void supervisor(FakeDaemon& daemon);

}  // namespace kwel::testing
