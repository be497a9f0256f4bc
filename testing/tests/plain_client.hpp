// A client as plain as can be, for the tests of the daemons themselves.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <string>

namespace kwel::testing {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;

// Everything the daemon sends until it closes.
inline std::string read_to_end(Local::socket& socket) {
  std::string answer;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(answer), ec);
  EXPECT_EQ(ec, asio::error::eof);
  return answer;
}

// One connection, the request bytes, then everything the daemon sends until it closes.
inline std::string round_trip(const std::string& socket_path, const std::string& request) {
  asio::io_context io;
  Local::socket socket(io);
  socket.connect(Local::endpoint(socket_path));
  asio::write(socket, asio::buffer(request));
  return read_to_end(socket);
}

}  // namespace kwel::testing
