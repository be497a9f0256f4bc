// How a model's reply reaches standard output.
#pragma once

#include <string_view>

#include "terminal.hpp"

namespace kwel::cli {

// Writes `lead` and the reply as one line ended by a line feed. Into a pipe or a file both go
// as they are; on a terminal the reply goes in its inert form, rendered from Markdown to the
// window's width unless `raw` is set or the terminal's character set is not UTF-8. A rendered
// reply starts on the line after `lead`, which then loses its trailing spaces.
void write_reply(const Output& out, std::string_view lead, std::string_view reply, bool raw);

}  // namespace kwel::cli
