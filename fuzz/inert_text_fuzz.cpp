// Untrusted text on its way to a terminal, for any bytes: nothing in the terminal form that a
// terminal acts on, and the printable characters still there for the user to read; into a
// pipe the bytes unchanged.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "check.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/text.hpp"

namespace {

using namespace kwel::fuzz;
using kwel::cli::Untrusted;

unsigned char at(std::string_view bytes, std::size_t i) {
  return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
}

void require_inert(std::string_view shown, Untrusted kind) {
  // Valid UTF-8 throughout, so no lone byte that a terminal could take for a C1 control.
  require(kwel::openrpc::is_utf8(shown), "the terminal form is valid UTF-8");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const unsigned char byte = at(shown, i);
    if (byte < 0x20) {
      require(byte == '\n' || byte == '\t' || (byte == '\r' && at(shown, i + 1) == '\n'),
              "no C0 control but line feed, tab and a carriage return before a line feed");
    }
    require(byte != 0x7F, "no DEL");
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    require(byte != 0xC2 || at(shown, i + 1) > 0x9F, "no C1 control");
    if (kind == Untrusted::name && byte == 0xE2) {
      const unsigned char second = at(shown, i + 1);
      const unsigned char third = at(shown, i + 2);
      // U+202A to U+202E are E2 80 AA to AE; U+2066 to U+2069 are E2 81 A6 to A9.
      require(!(second == 0x80 && third >= 0xAA && third <= 0xAE) &&
                  !(second == 0x81 && third >= 0xA6 && third <= 0xA9),
              "no bidirectional override or isolate in a name");
    }
  }
}

// Escapes only add characters: every printable ASCII character sent is shown, in order.
bool keeps_printable(std::string_view bytes, std::string_view shown) {
  std::size_t next = 0;
  for (const char c : bytes) {
    if (c < 0x20 || c > 0x7E) continue;
    next = shown.find(c, next);
    if (next == std::string_view::npos) return false;
    ++next;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::ostringstream pipe, terminal;
  kwel::cli::set_terminal(terminal, true);
  for (const auto kind : {Untrusted::text, Untrusted::name}) {
    const std::string shown = kwel::cli::inert_form(bytes, kind);
    require_inert(shown, kind);
    require(keeps_printable(bytes, shown), "the printable characters stay");
  }
  require(kwel::cli::inert_text(terminal, bytes) == kwel::cli::inert_form(bytes, Untrusted::text),
          "a terminal gets the inert form of text");
  require(kwel::cli::inert_name(terminal, bytes) == kwel::cli::inert_form(bytes, Untrusted::name),
          "a terminal gets the inert form of a name");
  require(
      kwel::cli::inert_text(pipe, bytes) == bytes && kwel::cli::inert_name(pipe, bytes) == bytes,
      "a pipe gets the bytes as sent");
  return 0;
}
