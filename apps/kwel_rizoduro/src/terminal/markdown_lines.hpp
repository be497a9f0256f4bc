// Lines of inline text, filled to a width by a greedy line breaker as the atoms arrive, so
// that a paragraph of any length takes no more memory than its longest word and one line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_text.hpp"

namespace kwel::cli::markdown {

// A line's text and the look of each of its stretches. Stretches of spaces are told apart, so
// that a table row can drop those at its end.
class Line {
 public:
  void add(unsigned look, std::string_view text, std::size_t width, bool space = false);
  void add(const Line& line);
  void drop_trailing_spaces();
  void style(Styler& styler) const;
  std::size_t width() const { return width_; }
  bool empty() const { return text_.empty(); }
  void clear();

 private:
  struct Stretch {
    std::size_t end;
    unsigned look;
    bool space;
  };
  std::string text_;
  std::vector<Stretch> stretches_;
  std::size_t width_ = 0;
};

// Greedy wrapping to `room` columns, each line handed to `emit` once it is full; a text has
// at least one line, if empty. A line breaks at spaces, and before and after a wide character
// but not before closing punctuation; the spaces at the start and end of a line are dropped.
// A word wider than `room` stands alone on its line, or when `cut_words` is set is cut between
// characters into lines of at most `room` columns (a character wider than that alone).
class LineBreaker final : public AtomSink {
 public:
  using Emit = std::function<void(const Line&)>;
  LineBreaker(std::size_t room, bool cut_words, Emit emit)
      : room_(room), cut_words_(cut_words), emit_(std::move(emit)) {}

  void put(const Atom& atom) override;
  // The text is over: its last line goes out.
  void finish();

 private:
  enum class Last { nothing, space, glyphs, wide, line_break };
  struct Part {
    std::size_t end, width;
    unsigned look;
    bool uniform;
  };

  void place_word();
  void cut_word();
  void next_line();

  std::size_t room_;
  bool cut_words_;
  Emit emit_;
  Line line_;
  bool fresh_ = true;  // nothing placed on the line yet
  // The spaces since the last word, with their looks, and the word after them so far.
  std::vector<std::pair<unsigned, std::size_t>> spaces_;
  std::size_t spaces_width_ = 0;
  std::string word_;
  std::vector<Part> parts_;
  std::size_t word_width_ = 0;
  // What the last atom was, for whether the next one continues its word.
  Last last_ = Last::nothing;
  unsigned last_look_ = kPlain;
  bool breaks_after_ = false;
};

}  // namespace kwel::cli::markdown
