// How many columns a character takes on a terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace kwel::cli {

// Two for a wide or fullwidth East Asian character, none for a combining mark, a format
// character (such as a zero-width joiner) or a Hangul medial or final jamo, one for any other.
std::size_t char_width(char32_t c);

// The character that starts at text[at], and how many bytes it takes. A byte that starts no
// valid UTF-8 sequence is taken alone, as U+FFFD.
struct Decoded {
  char32_t c;
  std::size_t length;
};
Decoded decode_at(std::string_view text, std::size_t at);

// The columns that UTF-8 text takes; a byte that starts no valid sequence counts as one.
std::size_t display_width(std::string_view text);

// The longest start of UTF-8 `text` that takes at most `columns` columns; whole characters.
std::string_view cut_to_width(std::string_view text, std::size_t columns);

}  // namespace kwel::cli
