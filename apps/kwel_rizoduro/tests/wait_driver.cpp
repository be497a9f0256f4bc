// --start or --stop as the program runs them, but polling the supervisor every few
// milliseconds, and with a time-out of the given seconds instead of the program's own, so that
// a test can watch a wait on a terminal, or see it end at its deadline, without waiting on real
// polls and time-outs.
// Usage: kwel_wait_driver start|stop [seconds] (the supervisor's socket as for the program)
#include <chrono>
#include <iostream>
#include <string>
#include <string_view>

#include "kwel/testing/run_sync.hpp"
#include "start_stop.hpp"
#include "terminal.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 2 && argc != 3) return 2;
  const auto terminal = kwel::cli::terminal_of_process();
  const kwel::cli::Output out{std::cout, terminal.out};
  const kwel::cli::Output err{std::cerr, terminal.err};
  const bool start = std::string_view(argv[1]) == "start";
  kwel::proc_sdk::FactoryOptions waits{.poll_interval = 5ms};
  if (argc == 3) {
    waits.start_timeout_secs = std::stoull(argv[2]);
    waits.stop_timeout_secs = waits.start_timeout_secs;
  }
  const auto result = kwel::testing::run_sync(start ? kwel::cli::self_start({}, out, err, waits)
                                                    : kwel::cli::self_stop({}, out, err, waits));
  if (result) return 0;
  std::cerr << "Error: " << result.error().message << std::endl;
  return 1;
}
