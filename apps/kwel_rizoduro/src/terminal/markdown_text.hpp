// Inline text of a reply on its way to a terminal: how it looks, and the atoms that its lines
// are made of. Each character of the reply is decoded once, here, where it is both checked by
// the inert test (inert_text.hpp) and measured in columns.
#pragma once

#include <md4c.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kwel::cli::markdown {

// Attributes, combined as bits; each has its SGR parameter.
enum Look : unsigned {
  kPlain = 0,
  kBold = 1U << 0,
  kDim = 1U << 1,
  kItalic = 1U << 2,
  kUnderline = 1U << 3,
  kStrike = 1U << 4,
  kInlineCode = 1U << 5,  // cyan
  kCodeBlock = 1U << 6,   // green
};

// Writes stretches of text in their looks, with one SGR sequence (reset, then every attribute
// of the new look) where the look changes; `end` goes back to plain. Without colour, the text.
class Styler {
 public:
  Styler(std::string& out, bool colour) : out_(out), colour_(colour) {}
  void put(unsigned look, std::string_view text);
  void end();

 private:
  std::string& out_;
  bool colour_;
  unsigned current_ = kPlain;
};

// The smallest piece that lines are made of: a run of spaces, glyphs (a run of printable
// ASCII, one other character, or the escape that stands for one), or a hard line break.
struct Atom {
  enum Kind : std::uint8_t { space, glyphs, line_break };
  Kind kind = glyphs;
  unsigned look = kPlain;
  std::string_view text;  // as shown; a run of spaces as written, so tabs stay tabs in code
  std::size_t width = 0;  // in columns; a run of spaces takes one for each of its characters
  bool wide = false;      // a character two columns wide: a line may break before and after it
  bool closes = false;    // East Asian closing punctuation, which stays with what it follows
  bool uniform = false;   // one column to each character, so it can be cut between any two
};

class AtomSink {
 public:
  virtual void put(const Atom& atom) = 0;

 protected:
  AtomSink() = default;
  AtomSink(const AtomSink&) = default;
  AtomSink& operator=(const AtomSink&) = default;
  ~AtomSink() = default;
};

// Text as md4c hands it over, as atoms of `look`. Characters that a terminal would act on or
// that change what the user reads become the inert writer's escapes; an entity that stands
// for one of them stays as written.
void put_text(MD_TEXTTYPE type, std::string_view text, unsigned look, AtomSink& sink);
// An attribute (a link's address, a code block's language) likewise.
void put_attribute(const MD_ATTRIBUTE& attribute, unsigned look, AtomSink& sink);

// Atoms kept until they can be laid out: a table's cells, which wait for the whole table, and
// a link's address, which follows its text. Adjacent atoms that nothing would tell apart are
// kept as one.
class AtomStore final : public AtomSink {
 public:
  void put(const Atom& atom) override;
  std::size_t size() const { return marks_.size(); }
  // Starts a part of its own (a table cell), which no atom before it joins; returns where its
  // atoms start.
  std::size_t start_part() {
    part_start_ = marks_.size();
    return part_start_;
  }
  // Atoms [first, last) to `sink` again, each in its look with `look` added.
  void replay(AtomSink& sink, std::size_t first, std::size_t last, unsigned look = kPlain) const;
  // The shown text of all of them.
  std::string_view text() const { return text_; }

 private:
  // An atom: where its text ends, its width, look and kind, and its three flags as bits.
  struct Mark {
    std::uint32_t end;
    std::uint32_t width;
    std::uint8_t look;
    std::uint8_t kind;
    std::uint8_t flags;
  };
  std::string text_;
  std::vector<Mark> marks_;
  std::size_t part_start_ = 0;
};

}  // namespace kwel::cli::markdown
