#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.hpp"
#include "inert_text.hpp"
#include "terminal_reader.hpp"

namespace {

namespace asio = boost::asio;

// The async runtime: one io_context run by as many threads as the machine has cores. The
// main thread is one of them: it runs the action from the start, and the runtime needs one
// thread fewer to start.
class Runtime {
 public:
  Runtime() {
    // A timer brings up the reactor and its timer now, so a runtime that cannot do I/O
    // fails here and not in the middle of a command.
    const asio::steady_timer probe(io_);
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    try {
      for (unsigned i = 1; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
    } catch (...) {
      shut_down();
      throw;
    }
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { shut_down(); }

  asio::io_context& io() { return io_; }

  // Runs the runtime on this thread too, until stop().
  void run() { io_.run(); }
  void stop() { io_.stop(); }

 private:
  // Connection tasks still running when the action is over are abandoned with the runtime.
  void shut_down() {
    io_.stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

int abnormal_termination(const std::string& message) {
  std::cout.flush();
  std::cerr << "kwel_rizoduro: abnormal termination: " << message << std::endl;
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);

  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    return abnormal_termination(std::string("Failed building the Runtime: ") + e.what());
  }

  // Text from the daemons is made inert on a terminal and passed on byte for byte elsewhere.
  kwel::cli::set_terminal(std::cout, isatty(STDOUT_FILENO) == 1);
  kwel::cli::set_terminal(std::cerr, isatty(STDERR_FILENO) == 1);

  // std::cin reports a read error as the end of input; a file buffer on the descriptor sets
  // badbit instead, so the chat can tell the two apart.
  __gnu_cxx::stdio_filebuf<char> stdin_buffer(stdin, std::ios::in);
  std::istream in(&stdin_buffer);
  // The chat edits its lines only when a person types them and sees the result.
  const auto reader = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)
                          ? kwel::cli::terminal_reader(std::cout)
                          : kwel::cli::stream_reader(in, std::cout);

  int code = 0;
  std::exception_ptr failure;
  asio::co_spawn(runtime->io(), kwel::cli::run(std::move(args), *reader, std::cout, std::cerr),
                 [&](std::exception_ptr e, int result) {
                   failure = e;
                   code = result;
                   runtime->stop();
                 });
  runtime->run();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      code = abnormal_termination(e.what());
    }
  }
  runtime.reset();
  std::cout.flush();
  return code;
}
