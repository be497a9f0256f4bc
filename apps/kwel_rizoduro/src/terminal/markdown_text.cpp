#include "markdown_text.hpp"

#include <utf8/unchecked.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <utility>

#include "display_width.hpp"
#include "inert_text.hpp"

namespace kwel::cli::markdown {
namespace {

constexpr std::array<std::string_view, 7> kParameters{"1", "2", "3", "4", "9", "36", "32"};

// Closing punctuation of East Asian text, which stays on the line of the character before it.
bool closes(char32_t c) {
  static constexpr std::u32string_view kClosing = U"、。，．：；？！）」』】〕〉》";
  return kClosing.find(c) != std::u32string_view::npos;
}

bool printable_ascii(char byte) {
  return byte > ' ' && byte < 0x7F;
}

// Spaces, tabs and line ends separate words in running text. A carriage return counts only
// before a line feed: alone, the inert writer escapes it.
std::size_t spaces_at(std::string_view text, std::size_t at) {
  const char byte = text[at];
  if (byte == ' ' || byte == '\t' || byte == '\n') return 1;
  return byte == '\r' && text.substr(at + 1, 1) == "\n" ? 2 : 0;
}

// One character, `bytes` (or a stray byte that is not UTF-8), decoded as `c`.
void put_char(std::string_view bytes, char32_t c, unsigned look, AtomSink& sink) {
  const std::string escape = inert_escape(bytes, c, Untrusted::text);
  if (!escape.empty()) {
    sink.put({.look = look, .text = escape, .width = escape.size(), .uniform = true});
    return;
  }
  const std::size_t width = char_width(c);
  sink.put({.look = look,
            .text = bytes,
            .width = width,
            .wide = width == 2,
            .closes = closes(c),
            .uniform = width == 1});
}

void put_chars(std::string_view text, unsigned look, AtomSink& sink) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && printable_ascii(text[end])) ++end;
    if (end > i) {
      sink.put({.look = look, .text = text.substr(i, end - i), .width = end - i, .uniform = true});
      i = end;
      continue;
    }
    std::size_t count = 0;
    for (std::size_t length = 0; end < text.size() && (length = spaces_at(text, end)) > 0;) {
      end += length;
      ++count;
    }
    if (end > i) {
      sink.put(
          {.kind = Atom::space, .look = look, .text = text.substr(i, end - i), .width = count});
      i = end;
      continue;
    }
    const auto [c, length] = decode_at(text, i);
    put_char(text.substr(i, length), c, look, sink);
    i += length;
  }
}

// The character an entity stands for. One that a terminal is shown escaped, even in a name,
// stays as written: decoded, it would bring back the very character that the inert test keeps
// from the terminal. Of the named ones only the few that replies use are known; others stay as
// written too.
void put_entity(std::string_view entity, unsigned look, AtomSink& sink) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed{{
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&apos;", "'"},
      {"&nbsp;", "\u00a0"},
  }};
  if (!entity.starts_with("&#")) {
    const auto* known =
        std::ranges::find(kNamed, entity, &std::pair<std::string_view, std::string_view>::first);
    put_chars(known == kNamed.end() ? entity : known->second, look, sink);
    return;
  }
  const bool hex = entity.size() > 2 && (entity[2] == 'x' || entity[2] == 'X');
  const std::string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
  std::uint32_t c = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
  if (error != std::errc{} || end != digits.data() + digits.size() || c == 0 || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    c = U'\uFFFD';
  }
  std::string bytes;
  utf8::unchecked::append(c, std::back_inserter(bytes));
  if (!inert_escape({}, c, Untrusted::name).empty()) {
    put_chars(entity, look, sink);
  } else if (c == ' ') {
    put_chars(bytes, look, sink);
  } else {
    put_char(bytes, c, look, sink);
  }
}

}  // namespace

void Styler::put(unsigned look, std::string_view text) {
  if (colour_ && look != current_) {
    out_ += "\x1b[0";
    for (std::size_t bit = 0; bit < kParameters.size(); ++bit) {
      if ((look & (1U << bit)) != 0) (out_ += ';') += kParameters[bit];
    }
    out_ += 'm';
  }
  current_ = look;
  out_ += text;
}

void Styler::end() {
  put(kPlain, {});
}

void put_text(MD_TEXTTYPE type, std::string_view text, unsigned look, AtomSink& sink) {
  if (type == MD_TEXT_ENTITY) {
    put_entity(text, look, sink);
  } else {
    put_chars(text, look, sink);
  }
}

void put_attribute(const MD_ATTRIBUTE& attribute, unsigned look, AtomSink& sink) {
  if (attribute.size == 0) return;
  for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const std::string_view part(attribute.text + attribute.substr_offsets[i],
                                attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
    put_text(attribute.substr_types[i], part, look, sink);
  }
}

namespace {

enum Flag : std::uint8_t { kWide = 1, kCloses = 2, kUniform = 4 };

}  // namespace

void AtomStore::put(const Atom& atom) {
  const auto flags = static_cast<std::uint8_t>(
      (atom.wide ? kWide : 0) | (atom.closes ? kCloses : 0) | (atom.uniform ? kUniform : 0));
  text_ += atom.text;
  const auto end = static_cast<std::uint32_t>(text_.size());
  const auto width = static_cast<std::uint32_t>(atom.width);
  // Spaces join spaces, and a run of uniform glyphs the run before it, of the same look.
  if (marks_.size() > part_start_ && marks_.back().look == atom.look &&
      marks_.back().kind == atom.kind &&
      (atom.kind == Atom::space ||
       (atom.kind == Atom::glyphs && atom.uniform && marks_.back().flags == kUniform))) {
    marks_.back().end = end;
    marks_.back().width += width;
    return;
  }
  marks_.push_back({end, width, static_cast<std::uint8_t>(atom.look), atom.kind, flags});
}

void AtomStore::replay(AtomSink& sink, std::size_t first, std::size_t last, unsigned look) const {
  std::size_t start = first == 0 ? 0 : marks_[first - 1].end;
  for (std::size_t i = first; i < last; ++i) {
    const Mark& mark = marks_[i];
    sink.put({.kind = static_cast<Atom::Kind>(mark.kind),
              .look = mark.look | look,
              .text = std::string_view(text_).substr(start, mark.end - start),
              .width = mark.width,
              .wide = (mark.flags & kWide) != 0,
              .closes = (mark.flags & kCloses) != 0,
              .uniform = (mark.flags & kUniform) != 0});
    start = mark.end;
  }
}

}  // namespace kwel::cli::markdown
