// Untrusted text on its way to a terminal, for any bytes: nothing in the terminal form that a
// terminal acts on, no name spread over more lines or hidden behind invisible characters, the
// printable characters still there for the user to read, and a JSON document still the same
// value; into a pipe the bytes unchanged.
#include <utf8/unchecked.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "check.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/text.hpp"

namespace {

using namespace kwel::fuzz;
using kwel::cli::Charset;
using kwel::cli::Untrusted;

bool is_bidi_control(std::uint32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
// Characters that show as nothing, or break a line, and so let two names look alike.
bool is_invisible(std::uint32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

void require_inert(std::string_view shown, Untrusted kind, Charset charset) {
  // Valid UTF-8 throughout, so no lone byte that a terminal could take for a C1 control.
  require(kwel::openrpc::is_utf8(shown), "the terminal form is valid UTF-8");
  for (auto it = shown.begin(); it != shown.end();) {
    const bool before_line_feed = *it == '\r' && it + 1 != shown.end() && it[1] == '\n';
    const std::uint32_t c = utf8::unchecked::next(it);
    require(charset == Charset::utf8 || c < 0x80, "nothing but ASCII where UTF-8 is not shown");
    if (kind == Untrusted::name) {
      require(c >= 0x20, "no line break, tab or other C0 control in a name");
      require(!is_invisible(c), "no invisible format character in a name");
    } else if (c < 0x20) {
      require(c == '\n' || c == '\t' || before_line_feed,
              "no C0 control but line feed, tab and a carriage return before a line feed");
    }
    require(c < 0x7F || c > 0x9F, "no DEL or C1 control");
    require(!is_bidi_control(c), "no bidirectional embedding, override or isolate");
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
  for (const auto charset : {Charset::utf8, Charset::bytes}) {
    for (const auto kind : {Untrusted::text, Untrusted::name}) {
      const std::string shown = kwel::cli::inert_form(bytes, kind, charset);
      require_inert(shown, kind, charset);
      require(keeps_printable(bytes, shown), "the printable characters stay");
    }
    const kwel::cli::Screen terminal{.is_terminal = true, .charset = charset};
    require(kwel::cli::inert_text(terminal, bytes) ==
                kwel::cli::inert_form(bytes, Untrusted::text, charset),
            "a terminal gets the inert form of text");
    require(kwel::cli::inert_name(terminal, bytes) ==
                kwel::cli::inert_form(bytes, Untrusted::name, charset),
            "a terminal gets the inert form of a name");
    if (kwel::openrpc::is_utf8(bytes)) {
      const nlohmann::json value = std::string(bytes);
      const std::string shown = kwel::cli::inert_json(terminal, value.dump());
      require_inert(shown, Untrusted::text, charset);
      require(nlohmann::json::parse(shown, nullptr, false) == value,
              "a JSON document keeps its value");
    }
  }
  const kwel::cli::Screen pipe;
  require(
      kwel::cli::inert_text(pipe, bytes) == bytes && kwel::cli::inert_name(pipe, bytes) == bytes,
      "a pipe gets the bytes as sent");
  return 0;
}
