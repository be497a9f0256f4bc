// Runs one coroutine to completion on a fresh io_context, for tests of asynchronous code.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kwel::testing {

namespace detail {
// Keeps the result outside the coroutine, so results that cannot be default-constructed
// (std::expected of a move-only value) are fine.
template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

template <class T>
T run_sync(boost::asio::awaitable<T> task, unsigned threads = 1) {
  boost::asio::io_context context;
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(context, detail::store_result(std::move(task), result),
                        [&failure](std::exception_ptr e) { failure = e; });
  {
    std::vector<std::jthread> extra;
    for (unsigned i = 1; i < threads; ++i) extra.emplace_back([&context] { context.run(); });
    context.run();
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace kwel::testing
