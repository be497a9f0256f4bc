// A model's reply, written in Markdown, as formatted text for a terminal: headings, emphasis,
// code, lists, quotes, tables, links and breaks, with paragraphs wrapped to the window.
//
// The text given is already in its inert form (inert_text.hpp), so every byte of the result
// is either the reply's own printable text or the renderer's structure: spaces, bullets, bars,
// borders, and its own SGR sequences (ESC [ ... m), which a terminal only uses to choose how
// characters look. With colour off the result is the same text without those sequences.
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
// of a code block (never wrapped), may be wider than the window. Nothing when the Markdown
// parser cannot be loaded.
std::optional<std::string> render_markdown(std::string_view text, const TerminalStyle& style);

}  // namespace kwel::cli
