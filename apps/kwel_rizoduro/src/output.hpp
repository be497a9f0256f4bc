#pragma once

#include <string>
#include <string_view>

#include "terminal.hpp"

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

}  // namespace kwel::cli
