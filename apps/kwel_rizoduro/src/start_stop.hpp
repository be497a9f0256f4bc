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

namespace asio = boost::asio;

// A factory on the supervisor's default socket, its calls made as the globals say.
asio::awaitable<std::expected<proc_sdk::KwelProcFactory, Error>> connect_supervisor(
    const Globals& globals, proc_sdk::FactoryOptions options = {});

// The closing lines go to `out`. While the supervisor is polled, and `err` is a terminal, a
// progress line there shows how the wait goes. The program polls and waits at the facade's
// own pace and time-outs; `waits` may give others (their progress and transport are the
// program's). The globals give the time limit of each call.
CommandResult self_start(const Globals& globals, Output out, Output err,
                         proc_sdk::FactoryOptions waits = {});
CommandResult self_stop(const Globals& globals, Output out, Output err,
                        proc_sdk::FactoryOptions waits = {});

}  // namespace kwel::cli
