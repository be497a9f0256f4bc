// The code of a reply, without its prose (ask -x): a script that wants a command or a
// snippet gets only that, and prose never reaches a pipe that expects code.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace kwel::cli {

// The content of the first fenced code block of `reply`, read as Markdown: its lines as
// written, without the fences, the info string or the indentation of the block's container,
// each ended by a line feed. None when the reply has no fenced block (an indented code block
// is not one: in prose, an indented paragraph is too easily taken for code). Fails only when
// the Markdown parser cannot be loaded.
std::expected<std::optional<std::string>, Error> first_code_block(std::string_view reply);

}  // namespace kwel::cli
