// Runs one coroutine to completion on a fresh io_context, for tests of asynchronous code.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <utility>

namespace kwel::testing {

namespace detail {
// co_spawn hands a default-made value along with an exception, so the result travels in an
// optional: results that cannot be default-constructed (std::expected of a transport) are fine.
template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> task) {
  co_return co_await std::move(task);
}
}  // namespace detail

// The coroutine's result, or what it threw, rethrown here.
template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  auto result =
      boost::asio::co_spawn(context, detail::as_optional(std::move(task)), boost::asio::use_future);
  context.run();
  return *result.get();
}

}  // namespace kwel::testing
