// The chat's line editor on a terminal, through libedit: emacs keys, the arrow keys walk
// through the lines sent in this session, Ctrl-R searches them, Tab completes. A paste goes
// into the line whole, line breaks and all, and is sent with Enter. Nothing is kept on disk.
#pragma once

#include <memory>

#include "line_reader.hpp"
#include "terminal.hpp"

namespace kwel::cli {

// For standard input and output that are both terminals. The editor is set up on the first
// read, so commands other than the chat never touch it.
std::unique_ptr<LineReader> terminal_reader(const Output& out);

}  // namespace kwel::cli
