// A model's reply, written in Markdown, as formatted text for a terminal: headings, emphasis,
// code, lists, quotes, tables, links and breaks, with paragraphs wrapped to the window.
//
// The text given is the reply as received (UTF-8). Each of its characters, and each that an
// entity stands for, passes the inert test (inert_text.hpp) on its way, so every byte of the
// result is either the reply's own printable text, an escape that stands for a character of
// it, or the renderer's structure: spaces, bullets, bars, borders, and its own SGR sequences
// (ESC [ ... m), which a terminal only uses to choose how characters look. With colour off
// the result is the same text without those sequences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kwel::cli {

struct TerminalStyle {
  std::size_t width = 80;  // of the window, in display columns
  bool colour = true;      // SGR sequences for bold, italic, code and the like
};

// `text` rendered for a terminal of that style, every line ended by a line feed. Paragraphs
// wrap at spaces and between wide characters; only a word wider than the window, or a line
// of a code block (never wrapped), may be wider than the window. A code block's lines are its
// code as sent, at its container's indentation, so that they copy back. Time and memory grow
// with the text: containers nested deeper than half the window indent no further. Nothing
// when the Markdown parser cannot be loaded.
std::optional<std::string> render_markdown(std::string_view text, const TerminalStyle& style);

}  // namespace kwel::cli
