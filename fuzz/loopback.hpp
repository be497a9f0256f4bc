// A listening Unix socket in a private directory, for harnesses that play the daemon in
// process. Everything runs on one io_context and one thread, so each input replays the
// same way.
#pragma once

#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <filesystem>
#include <string>

#include "check.hpp"

namespace kwel::fuzz {

namespace asio = boost::asio;
using Acceptor = asio::local::stream_protocol::acceptor;
using Socket = asio::local::stream_protocol::socket;

// A completion for co_spawn: whatever a coroutine throws leaves io_context::run and so ends
// the run as a finding, instead of vanishing the way it would with asio::detached.
inline void rethrow(std::exception_ptr failure) {
  if (failure) std::rethrow_exception(failure);
}

class Loopback {
 public:
  Loopback() : acceptor_(io_) {
    char dir[] = "/tmp/kwel-fuzz-XXXXXX";
    const char* made = ::mkdtemp(dir);
    require(made != nullptr, "a private directory for the daemon's socket");
    dir_ = made;
    acceptor_ = Acceptor(io_, asio::local::stream_protocol::endpoint(socket_path()));
  }
  ~Loopback() {
    acceptor_.close();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  asio::io_context& io() { return io_; }
  Acceptor& acceptor() { return acceptor_; }
  std::string socket_path() const { return dir_ + "/daemon.sock"; }
  const std::string& dir() const { return dir_; }

  // Takes the transport's probe connection, once, so that later accepts get the calls.
  void take_probe() {
    asio::co_spawn(
        io_,
        [](Acceptor* acceptor) -> asio::awaitable<void> {
          [[maybe_unused]] Socket probe = co_await acceptor->async_accept(asio::use_awaitable);
        }(&acceptor_),
        rethrow);
  }

  // Runs everything spawned so far to completion, ready for the next input.
  void run() {
    io_.run();
    io_.restart();
  }

 private:
  asio::io_context io_;
  std::string dir_;
  Acceptor acceptor_;
};

}  // namespace kwel::fuzz
