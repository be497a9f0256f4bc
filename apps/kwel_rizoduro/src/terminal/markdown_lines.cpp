/*
 * Fills lines greedily from a stream of atoms. The breaker holds back the current word and the
 * spaces before it until the next atom shows that the word is over; only then does it choose
 * between the current line and a new one. Finished lines go to the callback, and finish() must
 * follow the last atom, or the held word and the last line never go out. A line keeps one text and
 * the byte ends of its stretches, which styling and trimming walk.
 */
#include "markdown_lines.hpp"

#include <utility>

namespace kwel::cli::markdown {

void Line::add(unsigned look, std::string_view text, std::size_t width, bool space) {
  text_ += text;
  width_ += width;
  if (!stretches_.empty() && stretches_.back().look == look && stretches_.back().space == space) {
    stretches_.back().end = text_.size();
  } else {
    stretches_.push_back({text_.size(), look, space});
  }
}

// Stretches store no widths of their own, so they are added with width 0 and the whole line's
// width is added once at the end.
void Line::add(const Line& line) {
  std::size_t start = 0;
  for (const auto& stretch : line.stretches_) {
    add(stretch.look, std::string_view(line.text_).substr(start, stretch.end - start), 0,
        stretch.space);
    start = stretch.end;
  }
  width_ += line.width_;
}

void Line::drop_trailing_spaces() {
  while (!stretches_.empty() && stretches_.back().space) {
    stretches_.pop_back();
    const std::size_t end = stretches_.empty() ? 0 : stretches_.back().end;
    width_ -= text_.size() - end;  // spaces take a column a byte
    text_.resize(end);
  }
}

void Line::style(Styler& styler) const {
  std::size_t start = 0;
  for (const auto& stretch : stretches_) {
    styler.put(stretch.look, std::string_view(text_).substr(start, stretch.end - start));
    start = stretch.end;
  }
}

void Line::clear() {
  text_.clear();
  stretches_.clear();
  width_ = 0;
}

void LineBreaker::put(const Atom& atom) {
  if (atom.kind == Atom::space) {
    // The held word goes first, since place_word writes the pending spaces ahead of it and then
    // clears them.
    place_word();
    if (!spaces_.empty() && spaces_.back().first == atom.look) {
      spaces_.back().second += atom.width;
    } else {
      spaces_.emplace_back(atom.look, atom.width);
    }
    spaces_width_ += atom.width;
    last_ = Last::space;
    return;
  }
  if (atom.kind == Atom::line_break) {
    place_word();
    spaces_.clear();
    spaces_width_ = 0;
    next_line();
    last_ = Last::line_break;
    return;
  }
  // A combining mark belongs to the character before it, and so does closing punctuation;
  // narrow glyphs of one look join as one word, unless what came before lets a line break.
  const bool after_glyphs = last_ == Last::glyphs || last_ == Last::wide;
  const bool joins =
      after_glyphs && last_look_ == atom.look &&
      (atom.width == 0 || atom.closes || (!atom.wide && last_ == Last::glyphs && !breaks_after_));
  if (joins) {
    breaks_after_ = breaks_after_ || atom.closes;
  } else {
    // A change of look alone does not end a word: "foo" followed by a bold "bar" stays one word of
    // two parts and never breaks between them.
    if (!after_glyphs || atom.wide || last_ == Last::wide || breaks_after_) place_word();
    last_ = atom.wide ? Last::wide : Last::glyphs;
    last_look_ = atom.look;
    breaks_after_ = false;
  }
  word_ += atom.text;
  word_width_ += atom.width;
  // A word to be cut keeps each character that is not one column wide apart.
  if (!parts_.empty() && parts_.back().look == atom.look &&
      (!cut_words_ || (parts_.back().uniform && atom.uniform))) {
    parts_.back().end = word_.size();
    parts_.back().width += atom.width;
  } else {
    parts_.push_back({word_.size(), atom.width, atom.look, atom.uniform});
  }
}

void LineBreaker::place_word() {
  if (parts_.empty()) return;
  // With room 10, a line of 6, one space and a word of 4 make 11, so the word moves to a new line
  // and the space is dropped.
  if (!fresh_ && line_.width() + spaces_width_ + word_width_ > room_) next_line();
  if (!fresh_) {
    for (const auto& [look, count] : spaces_) line_.add(look, std::string(count, ' '), count, true);
  }
  if (fresh_ && cut_words_ && word_width_ > room_) {
    cut_word();
  } else {
    std::size_t start = 0;
    for (const auto& part : parts_) {
      line_.add(part.look, std::string_view(word_).substr(start, part.end - start), part.width);
      start = part.end;
    }
  }
  // Set last, because cut_word may itself start new lines, which sets it to true again.
  fresh_ = false;
  spaces_.clear();
  spaces_width_ = 0;
  word_.clear();
  parts_.clear();
  word_width_ = 0;
}

void LineBreaker::cut_word() {
  const auto place = [&](unsigned look, std::string_view text, std::size_t width) {
    // The second test keeps a character wider than the room from sending out an empty line before
    // it. With room 4, "abcdefghij" sends out "abcd" and "efgh", while "ij" stays open for what
    // follows.
    if (line_.width() + width > room_ && line_.width() > 0) next_line();
    line_.add(look, text, width);
  };
  std::size_t start = 0;
  for (const auto& part : parts_) {
    const std::string_view text = std::string_view(word_).substr(start, part.end - start);
    start = part.end;
    if (!part.uniform) {
      place(part.look, text, part.width);
      continue;
    }
    // One column a character: each starts at a byte that does not continue a UTF-8 sequence.
    for (std::size_t i = 0; i < text.size();) {
      std::size_t length = 1;
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) >> 6) == 2) {
        ++length;
      }
      place(part.look, text.substr(i, length), 1);
      i += length;
    }
  }
}

// The callback gets a reference to a line that is cleared right after, so it must copy what it
// keeps.
void LineBreaker::next_line() {
  emit_(line_);
  line_.clear();
  fresh_ = true;
}

void LineBreaker::finish() {
  place_word();
  spaces_.clear();
  spaces_width_ = 0;
  next_line();
  last_ = Last::nothing;
}

}  // namespace kwel::cli::markdown
