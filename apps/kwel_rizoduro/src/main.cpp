#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <exception>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "terminal.hpp"
#include "terminal_reader.hpp"

namespace {

namespace asio = boost::asio;

int abnormal_termination(const std::string& message) {
  std::cout.flush();
  std::cerr << "kwel_rizoduro: abnormal termination: " << message << '\n';
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  kwel::cli::reserve_standard_descriptors();
  std::vector<std::string> args(argv + 1, argv + argc);

  // The async runtime: one io_context, run by this thread alone. The action is one
  // sequential task, so another thread would only take the reactor over from this one at
  // every reply; and while the chat blocks on standard input, nothing else needs to run.
  std::optional<asio::io_context> io;
  try {
    io.emplace(1);
    // A socket brings up the reactor now, so a runtime that cannot do I/O fails here and not
    // in the middle of a command. (Every command makes sockets; only --start, --stop and a
    // wait for a reply shown on a terminal use the runtime's timers, which come up with their
    // first timer.)
    const asio::local::stream_protocol::socket probe(*io);
  } catch (const std::exception& e) {
    return abnormal_termination(std::string("Failed building the Runtime: ") + e.what());
  }

  // The command line is read before anything but the runtime is set up: help and a usage
  // error need nothing more.
  const auto cli = kwel::cli::parse_cli(kwel::cli::command_line, args, std::cout, std::cerr);
  if (!cli) return cli.error();

  const kwel::cli::Terminal terminal = kwel::cli::terminal_of_process();
  const kwel::cli::Output out{std::cout, terminal.out};
  const kwel::cli::Output err{std::cerr, terminal.err};

  // std::cin reports a read error as the end of input; a file buffer on the descriptor sets
  // badbit instead, so the chat can tell the two apart.
  __gnu_cxx::stdio_filebuf<char> stdin_buffer(stdin, std::ios::in);
  std::istream in(&stdin_buffer);
  // The chat edits its lines only when a person types them and sees the result.
  const auto reader = terminal.in.is_terminal && terminal.out.is_terminal
                          ? kwel::cli::terminal_reader(out)
                          : kwel::cli::stream_reader(in, std::cout, terminal.in.is_terminal);

  int code = 0;
  std::exception_ptr failure;
  asio::co_spawn(*io, kwel::cli::run(*cli, *reader, out, err),
                 [&](std::exception_ptr e, int result) {
                   failure = std::move(e);
                   code = result;
                   // The run ends with the action, whatever it may have left pending.
                   io->stop();
                 });
  io->run();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      code = abnormal_termination(e.what());
    }
  }
  io.reset();
  std::cout.flush();
  return code;
}
