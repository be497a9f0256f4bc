// The line on a terminal that shows how a wait goes, redrawn in place and erased before
// anything else is written: for --start and --stop the service, the state it last reported and
// the time waited out of the limit; for a reply from the broker the model and the time waited.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal.hpp"

namespace kwel::cli {

// Where a wait for a service's state stands.
struct WaitState {
  std::string service;
  std::optional<std::string> state;  // absent when the service reported none
  std::chrono::milliseconds waited;
  std::uint64_t timeout_secs;  // the wait's limit
};

class ProgressLine {
 public:
  // Draws on standard error, `err`, only when it is a terminal: into a pipe or a file nothing
  // is written. While the line shows, Ctrl-C erases it before the interrupt ends the process.
  explicit ProgressLine(const Output& err);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { erase(); }

  void show(const WaitState& wait);
  // Shows `text` in place of what the line showed, cut to the window's width.
  void draw(std::string_view text);
  void erase();
  bool on_terminal() const { return err_.screen.is_terminal; }
  const Screen& screen() const { return err_.screen; }

 private:
  Output err_;
  bool shown_ = false;
  bool catching_ = false;  // Ctrl-C erases the line before it ends the process
};

namespace detail {

template <class T>
boost::asio::awaitable<std::optional<T>> optional_result(boost::asio::awaitable<T> call) {
  co_return co_await std::move(call);
}

// Draws "{model}: waiting for the reply ({seconds}s)" after each whole second, until it is
// cancelled. A reply that comes within the first second shows nothing.
boost::asio::awaitable<void> show_waiting(ProgressLine& line, std::string model);

}  // namespace detail

// Awaits `call`, which asks the broker for a reply from `model`. The broker answers only once
// the whole reply is there, which can take a minute, so meanwhile, when `err` is a terminal,
// a line there tells that the program still waits; it is erased before the result is given.
// (The transport's own time limit races its timer inside the library, which this layer does
// not link; so the line races its call here.)
template <class T>
boost::asio::awaitable<T> awaiting_reply(Output err, std::string_view model,
                                         boost::asio::awaitable<T> call) {
  namespace asio = boost::asio;
  ProgressLine line(err);
  if (!line.on_terminal()) co_return co_await std::move(call);
  const auto executor = co_await asio::this_coro::executor;
  // The first to end cancels the other; the line's task ends only when cancelled.
  auto [order, failure, result, ended] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, detail::optional_result(std::move(call)), asio::deferred),
          asio::co_spawn(executor, detail::show_waiting(line, std::string(model)), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  line.erase();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

}  // namespace kwel::cli
