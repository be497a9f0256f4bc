// Files given with a prompt (-f PATH, the chat's /file): each one's text goes to the model as
// a fenced block headed by its name,
//
//   src/main.cpp
//   ```
//   int main() {}
//   ```
//
// The fence is one backtick longer than the longest run of backticks in the text (three at
// least), so a file that holds a fence cannot end its block early.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "errors.hpp"

namespace kwel::cli {

// The largest file that goes with a prompt.
inline constexpr std::size_t kMostPromptFileBytes = std::size_t{8} << 20;

// The block of the file at `path`, or an error naming the path and what is wrong: it cannot be
// read (with the system's reason), it is a directory, it is larger than kMostPromptFileBytes,
// it is not UTF-8 or it holds a NUL byte.
std::expected<std::string, Error> file_block(const std::string& path);

}  // namespace kwel::cli
