#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace kwel::cli {

// The words with `between` between each two: "a, b, c".
template <class Words>
std::string join(const Words& words, std::string_view between) {
  std::string text;
  bool first = true;
  for (const auto& word : words) {
    if (!first) text += between;
    text += word;
    first = false;
  }
  return text;
}

// Each line leaves the process at once, so a later crash or kill cannot swallow it.
inline void write_line(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
}

// Standard output that lost anything written so far (a full disk, a closed terminal) fails
// the run instead of passing for success.
inline std::expected<void, Error> flush_output(std::ostream& out) {
  if (out.flush()) return {};
  return std::unexpected(Error{ErrorKind::io, "Failed to write to standard output"});
}

}  // namespace kwel::cli
