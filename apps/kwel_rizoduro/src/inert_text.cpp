/*
 * Rewrites received bytes so that a terminal shows control characters instead of acting on them.
 * Whether a stream is a terminal is kept in the stream itself, so set_terminal has to come before
 * the first text meant for it. inert_text and inert_name share one path into inert_form, while
 * inert_json walks the bytes itself because its result must stay valid JSON.
 */
#include "inert_text.hpp"

#include <cstdint>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {
namespace {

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

// A valid UTF-8 sequence of two to four bytes as its code point.
std::uint32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  // The mask drops the length bits of the lead byte. For C2 9B it is 0x1F, leaving 2, and (2 << 6)
  // | 0x1B gives 0x9B.
  std::uint32_t c = byte(0) & (0xFF >> (sequence.size() + 1));
  for (std::size_t i = 1; i < sequence.size(); ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

bool is_bidi_control(std::uint32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A stream's slot that says whether it writes to a terminal.
int terminal_slot() {
  // Each xalloc call hands out a new index, so it is called once and the index shared by all
  // streams.
  static const int slot = std::ios_base::xalloc();
  return slot;
}

std::string shown(std::ostream& out, std::string_view bytes, Untrusted kind) {
  if (out.iword(terminal_slot()) == 0) return std::string(bytes);
  return inert_form(bytes, kind);
}

}  // namespace

std::string inert_form(std::string_view bytes, Untrusted kind) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      // At the last byte substr gives an empty view, so a final carriage return is escaped: "a\r"
      // becomes "a\x0d".
      const bool line_break = byte == '\n' || (byte == '\r' && bytes.substr(i + 1, 1) == "\n");
      if ((byte < 0x20 && byte != '\t' && !line_break) || byte == 0x7F) {
        escape_byte(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    const std::size_t length = openrpc::utf8_sequence_length(bytes, i);
    // Only one byte is consumed, so the scan picks up again at the very next one: E2 41 becomes
    // \xe2A.
    if (length == 0) {
      escape_byte(out, byte);
      ++i;
      continue;
    }
    const auto sequence = bytes.substr(i, length);
    const std::uint32_t c = decode(sequence);
    if ((c >= 0x80 && c <= 0x9F) || (kind == Untrusted::name && is_bidi_control(c))) {
      escape_code_point(out, c);
    } else {
      out += sequence;
    }
    i += length;
  }
  return out;
}

void set_terminal(std::ostream& stream, bool is_terminal) {
  stream.iword(terminal_slot()) = is_terminal ? 1 : 0;
}

bool is_terminal(std::ostream& stream) {
  return stream.iword(terminal_slot()) != 0;
}

std::string inert_text(std::ostream& out, std::string_view bytes) {
  return shown(out, bytes, Untrusted::text);
}

std::string inert_name(std::ostream& out, std::string_view bytes) {
  return shown(out, bytes, Untrusted::name);
}

// Outside strings a JSON document is ASCII without controls, and in valid UTF-8 a byte C2
// always leads a character, so the bytes alone say where the controls are.
std::string inert_json(std::ostream& out, std::string_view document) {
  if (!is_terminal(out)) return std::string(document);
  std::string shown;
  shown.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    const auto byte = static_cast<unsigned char>(document[i]);
    const unsigned char next =
        i + 1 < document.size() ? static_cast<unsigned char>(document[i + 1]) : 0;
    if (byte == 0x7F) {
      escape_code_point(shown, byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // After C2 the second byte equals the code point, so no decoding is needed; the extra step
      // skips that byte.
      escape_code_point(shown, next);
      ++i;
    } else {
      shown.push_back(document[i]);
    }
  }
  return shown;
}

}  // namespace kwel::cli
