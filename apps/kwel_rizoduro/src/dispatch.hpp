// One run of the program: the command line, the one action it asks for, the exit status.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <vector>

#include "cli.hpp"
#include "errors.hpp"
#include "line_reader.hpp"

namespace kwel::cli {

namespace asio = boost::asio;

// Runs the action the command line asks for: --start, else --stop, else the subcommand's
// handler (the bare command's when there is none), which may choose the exit statuses.
CommandResult dispatch(const Cli& cli, LineReader& in, Output out, Output err, ExitStatus& exit);

// Dispatches the parsed command line and gives the exit status: 0 success, 1 an error
// (reported on `err` as "Error: ..."), 2 a misuse found by the command (reported as the
// parser reports one), unless the command chooses others.
asio::awaitable<int> run(const Cli& cli, LineReader& in, Output out, Output err);

}  // namespace kwel::cli
