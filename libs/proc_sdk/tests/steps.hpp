// Running one lifecycle step of the facade against a fake supervisor, and what it ended with.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kwel/proc_sdk/factory.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::proc_sdk {
inline void PrintTo(const FactoryError& error, std::ostream* os) {
  *os << "kind " << static_cast<int>(error.kind) << ": " << error.message;
}
}  // namespace kwel::proc_sdk

namespace kwel::proc_sdk::test {

using Methods = std::vector<std::string>;

// Waits poll at once again: how often they poll is not what these tests look at.
inline FactoryOptions quick() {
  return {.poll_interval = std::chrono::milliseconds(0)};
}

// One step on a connected factory.
using Step = std::function<StepResult<void>(const KwelProcFactory&)>;

struct Outcome {
  std::optional<FactoryError> error;  // absent on success
  std::string out;                    // the closing lines, as a stream would take them
};

inline asio::awaitable<std::expected<void, FactoryError>> connect_and_run(
    KwelProcFactoryBuilder builder, Step step) {
  auto connecting = std::move(builder).connect();
  auto factory = co_await std::move(connecting);
  if (!factory) co_return std::unexpected(std::move(factory.error()));
  auto running = step(*factory);
  auto result = co_await std::move(running);
  co_return result;
}

// Connects with `options`, their closing lines going to Outcome::out.
inline Outcome outcome_of(KwelProcFactoryBuilder builder, Step step,
                          FactoryOptions options = quick()) {
  std::ostringstream out;
  options.progress.line = lines_to(out).line;
  auto result = kwel::testing::run_sync(
      connect_and_run(std::move(builder).options(std::move(options)), std::move(step)));
  return {result ? std::nullopt : std::optional(result.error()), out.str()};
}

}  // namespace kwel::proc_sdk::test
