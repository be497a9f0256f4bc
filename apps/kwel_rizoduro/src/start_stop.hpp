// Starting and stopping the whole broker through the process supervisor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <ostream>

#include "kwel/openrpc/error.hpp"

namespace kwel::cli {

boost::asio::awaitable<std::expected<void, kwel::openrpc::Error>> self_start(std::ostream& out);
boost::asio::awaitable<std::expected<void, kwel::openrpc::Error>> self_stop(std::ostream& out);

}  // namespace kwel::cli
