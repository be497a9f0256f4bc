// Byte strings that must become text: paths, peer replies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kwel::openrpc {

// The length of the UTF-8 sequence that starts at bytes[at], or 0 when none does: no
// overlong forms, no surrogates, nothing above U+10FFFF. The one definition of valid UTF-8
// that the readers and writers share.
inline std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The offset of the first byte that does not begin a valid UTF-8 sequence; the size when
// all of it is valid.
std::size_t utf8_valid_prefix(std::string_view bytes);
bool is_utf8(std::string_view bytes);
// Each byte sequence that is not valid UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Text a daemon sent, as an error shows it: whole when short, else its first few KiB (ending
// on a character boundary) and a note of how many bytes were left out, so that no reply can
// make an error line of megabytes. Bad UTF-8 becomes U+FFFD.
std::string error_excerpt(std::string_view bytes);
inline constexpr std::size_t kErrorExcerpt = std::size_t{4} * 1024;

// A URL as error texts show it: a password in it is replaced ("http://ann:***@host/rpc"), so
// that an error never carries a credential.
std::string redacted(std::string_view url);

}  // namespace kwel::openrpc
