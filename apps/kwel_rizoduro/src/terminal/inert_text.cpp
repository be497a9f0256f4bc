#include "inert_text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "display_width.hpp"

namespace kwel::cli {
namespace {

// The characters a terminal gets as escapes: every range in a name, the ranges marked
// `in_text` in free text too. In order, so a lookup stops at the first range past it.
struct Escaped {
  std::uint32_t first;
  std::uint32_t last;
  bool in_text;
};
constexpr Escaped kEscaped[] = {
    {0x00, 0x08, true},       // C0 controls
    {0x09, 0x0A, false},      // tab, line feed
    {0x0B, 0x1F, true},       // C0 controls, carriage return among them (see `line_end`)
    {0x7F, 0x9F, true},       // DEL, C1 controls
    {0x061C, 0x061C, false},  // Arabic letter mark
    {0x200B, 0x200F, false},  // zero-width space, non-joiner and joiner; LRM, RLM
    {0x2028, 0x2029, false},  // line and paragraph separators
    {0x202A, 0x202E, true},   // bidirectional embeddings and overrides
    {0x2060, 0x2064, false},  // word joiner, invisible operators
    {0x2066, 0x2069, true},   // bidirectional isolates
    {0xFEFF, 0xFEFF, false},  // zero-width no-break space
};
static_assert(std::ranges::is_sorted(kEscaped, {}, &Escaped::first));

bool escaped(std::uint32_t c, Untrusted kind) {
  for (const auto& range : kEscaped) {
    if (c < range.first) return false;
    if (c <= range.last) return kind == Untrusted::name || range.in_text;
  }
  return false;
}

constexpr char kHex[] = "0123456789abcdef";

void escape_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

void escape_code_point(std::string& out, std::uint32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

std::string shown_on(const Screen& screen, std::string_view bytes, Untrusted kind) {
  if (!screen.is_terminal) return std::string(bytes);
  return inert_form(bytes, kind, screen.charset);
}

}  // namespace

std::string inert_form(std::string_view bytes, Untrusted kind, Charset charset) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      // Free text ends a line with a carriage return and a line feed as with a line feed alone.
      const bool line_end =
          kind == Untrusted::text && byte == '\r' && bytes.substr(i + 1, 1) == "\n";
      if (escaped(byte, kind) && !line_end) {
        escape_byte(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    // A byte that starts no character decodes alone; it and the bytes of a character on a
    // terminal that is not UTF-8 go as \xNN.
    const auto [c, length] = charset == Charset::utf8 ? decode_at(bytes, i) : Decoded{0, 1};
    if (length == 1) {
      escape_byte(out, byte);
    } else if (escaped(c, kind)) {
      escape_code_point(out, c);
    } else {
      out += bytes.substr(i, length);
    }
    i += length;
  }
  return out;
}

std::string inert_escape(std::string_view bytes, char32_t c, Untrusted kind) {
  std::string escape;
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80) {
    escape_byte(escape, static_cast<unsigned char>(bytes[0]));
  } else if (escaped(c, kind)) {
    if (c < 0x80) {
      escape_byte(escape, static_cast<unsigned char>(c));
    } else {
      escape_code_point(escape, c);
    }
  }
  return escape;
}

std::string inert_text(const Screen& screen, std::string_view bytes) {
  return shown_on(screen, bytes, Untrusted::text);
}

std::string inert_name(const Screen& screen, std::string_view bytes) {
  return shown_on(screen, bytes, Untrusted::name);
}

// Outside its strings a JSON document is ASCII without controls, so every character escaped
// here lies inside a string, where a \u escape stands for it.
std::string inert_json(const Screen& screen, std::string_view document) {
  if (!screen.is_terminal) return std::string(document);
  const Charset charset = screen.charset;
  std::string shown;
  shown.reserve(document.size());
  for (std::size_t i = 0; i < document.size();) {
    // A stray byte would break the document; it stands for the character it cannot be,
    // U+FFFD, as it decodes.
    const auto [c, length] = decode_at(document, i);
    const auto sequence = document.substr(i, length);
    const bool stray = length == 1 && static_cast<unsigned char>(document[i]) >= 0x80;
    if (stray || (charset == Charset::bytes && c >= 0x80) || escaped(c, Untrusted::text)) {
      if (c > 0xFFFF) {
        escape_code_point(shown, 0xD800 + ((c - 0x10000) >> 10));
        escape_code_point(shown, 0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        escape_code_point(shown, c);
      }
    } else {
      shown += sequence;
    }
    i += sequence.size();
  }
  return shown;
}

}  // namespace kwel::cli
