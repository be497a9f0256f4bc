// Starting and stopping the whole broker through the process supervisor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>

#include "cli.hpp"
#include "errors.hpp"
#include "kwel/proc_sdk/factory.hpp"
#include "terminal.hpp"

namespace kwel::cli {

// The whole broker is this one service of the supervisor.
inline constexpr const char* kServiceName = "kwel_rizoduro";

// The closing lines go to `out`. While the supervisor is polled, and `err` is a terminal, a
// progress line there shows how the wait goes; the program polls at the facade's own pace.
// The globals give the time limit of each call.
CommandResult self_start(
    const Globals& globals, Output out, Output err,
    std::chrono::milliseconds poll_interval = proc_sdk::FactoryOptions{}.poll_interval);
CommandResult self_stop(
    const Globals& globals, Output out, Output err,
    std::chrono::milliseconds poll_interval = proc_sdk::FactoryOptions{}.poll_interval);

}  // namespace kwel::cli
