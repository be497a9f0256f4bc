// --start or --stop as the program runs them, but polling the supervisor every few
// milliseconds, so that a test can watch a wait on a terminal without waiting on real polls.
// Usage: kwel_wait_driver start|stop (the supervisor's socket as for the program)
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string_view>

#include "inert_text.hpp"
#include "kwel/testing/run_sync.hpp"
#include "start_stop.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 2) return 2;
  kwel::cli::set_terminal(std::cout, isatty(STDOUT_FILENO) == 1);
  kwel::cli::set_terminal(std::cerr, isatty(STDERR_FILENO) == 1);
  const bool start = std::string_view(argv[1]) == "start";
  const auto result =
      kwel::testing::run_sync(start ? kwel::cli::self_start({}, std::cout, std::cerr, 5ms)
                                    : kwel::cli::self_stop({}, std::cout, std::cerr, 5ms));
  if (result) return 0;
  std::cerr << "Error: " << result.error().message << std::endl;
  return 1;
}
