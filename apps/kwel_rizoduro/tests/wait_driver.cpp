// --start or --stop as the program runs them, but polling the supervisor every few
// milliseconds, so that a test can watch a wait on a terminal without waiting on real polls.
// Usage: kwel_wait_driver start|stop (the supervisor's socket as for the program)
#include <chrono>
#include <iostream>
#include <string_view>

#include "kwel/testing/run_sync.hpp"
#include "start_stop.hpp"
#include "terminal.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 2) return 2;
  const auto terminal = kwel::cli::terminal_of_process();
  const kwel::cli::Output out{std::cout, terminal.out};
  const kwel::cli::Output err{std::cerr, terminal.err};
  const bool start = std::string_view(argv[1]) == "start";
  const auto result = kwel::testing::run_sync(start ? kwel::cli::self_start({}, out, err, 5ms)
                                                    : kwel::cli::self_stop({}, out, err, 5ms));
  if (result) return 0;
  std::cerr << "Error: " << result.error().message << std::endl;
  return 1;
}
