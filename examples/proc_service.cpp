// Runs one program as a service under the kwel_proc supervisor: registers it, starts it and
// waits until it runs, then stops it and waits until it has exited.
//   proc_service SERVICE_NAME PROGRAM
// The supervisor is reached on its default socket ($KWEL_PROC_SOCKET, else
// $KWEL_SOCKET_DIR/kwel_proc/rpc.sock).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <iostream>
#include <kwel/proc_sdk/factory.hpp>
#include <string>

namespace asio = boost::asio;
using namespace kwel::proc_sdk;

asio::awaitable<int> start_and_stop(std::string name, std::string program) {
  // Progress lines ("... started (pid: ...)", "... stopped") go to standard output; the waits
  // take the facade's default limits.
  auto factory = co_await kwel_proc_factory({.progress = lines_to(std::cout)});
  if (!factory) {
    std::cerr << factory.error().message << "\n";
    co_return 1;
  }
  auto definition = ServiceBuilder(name)
                        .description("started by the proc_service example")
                        .action(ActionBuilder(name + "_main", program).interpreter("exec"))
                        .build();
  if (auto started = co_await factory->restart_service(name, std::move(definition)); !started) {
    std::cerr << started.error().message << "\n";
    co_return 1;
  }
  if (auto stopped = co_await factory->stop_service(name); !stopped) {
    std::cerr << stopped.error().message << "\n";
    co_return 1;
  }
  co_return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: proc_service SERVICE_NAME PROGRAM\n";
    return 2;
  }
  asio::io_context io;
  int status = 1;
  asio::co_spawn(io, start_and_stop(argv[1], argv[2]),
                 [&status](std::exception_ptr failure, int result) {
                   if (failure) std::rethrow_exception(failure);
                   status = result;
                 });
  io.run();
  return status;
}
