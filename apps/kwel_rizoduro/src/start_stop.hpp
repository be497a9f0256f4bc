// Starting and stopping the whole broker through the process supervisor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <ostream>

#include "kwel/openrpc/error.hpp"

namespace kwel::cli {

// The whole broker is this one service of the supervisor.
inline constexpr const char* kServiceName = "kwel_rizoduro";

boost::asio::awaitable<std::expected<void, kwel::openrpc::Error>> self_start(std::ostream& out);
boost::asio::awaitable<std::expected<void, kwel::openrpc::Error>> self_stop(std::ostream& out);

}  // namespace kwel::cli
