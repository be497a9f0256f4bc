// The command line, one argument per NUL-terminated piece of the input, through parsing and
// dispatch up to the point where the run connects to a daemon. Every socket the run may
// look for lies in a directory that does not exist, so each connect fails at once.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "cli.hpp"
#include "dispatch.hpp"
#include "kwel/testing/run_sync.hpp"
#include "line_reader.hpp"

namespace {

using kwel::fuzz::require;

constexpr const char* kNowhere = "/nonexistent/kwel-fuzz";

// Each argument ends with a NUL, the last one may leave it out: "" is no argument at all and
// "\0" one empty argument.
std::vector<std::string> split_arguments(std::string_view input) {
  std::vector<std::string> args;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    args.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  return args;
}

// A --socket naming something that exists would make the run talk to it; such inputs stop
// after parsing.
bool names_existing_socket(const kwel::cli::Cli& cli) {
  if (!cli.globals.socket) return false;
  std::error_code error;
  return std::filesystem::exists(*cli.globals.socket, error) || error;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("KWEL_SOCKET_DIR", kNowhere, 1);
  ::setenv("KWEL_PROC_SOCKET", (std::string(kNowhere) + "/kwel_proc/rpc.sock").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto args = split_arguments({reinterpret_cast<const char*>(data), size});
  std::istringstream in;
  std::ostringstream out, err;
  const auto cli = kwel::cli::parse_cli(kwel::cli::command_line, args, out, err);
  if (cli && names_existing_socket(*cli)) return 0;
  const auto reader = kwel::cli::stream_reader(in, out);
  const int status =
      cli ? kwel::testing::run_sync(kwel::cli::run(*cli, *reader, {out, {}}, {err, {}}))
          : cli.error();

  // Nothing answers, so only help succeeds; every failure says so on its own stream.
  const std::string shown = err.str();
  switch (status) {
    case 0:
      require(!out.str().empty() && shown.empty(), "status 0 is help on standard output");
      break;
    case 1:
      require(shown.starts_with("Error: ") && shown.ends_with("\n"),
              "status 1 ends with the error line");
      break;
    case 2:
      require(shown.starts_with("Error: ") && shown.find("\nusage: ") != std::string::npos &&
                  out.str().empty(),
              "status 2 is a usage error with a usage line");
      break;
    // status: the state of the service could not be learned.
    case 4:
      require(shown.starts_with("Error: ") && out.str().empty(),
              "status 4 ends with the error line");
      break;
    default:
      require(false, "the exit status is 0, 1, 2 or 4");
  }
  return 0;
}
