#include "reply.hpp"

#include <string>

#include "inert_text.hpp"
#include "markdown.hpp"

namespace kwel::cli {

void write_reply(const Output& out, std::string_view lead, std::string_view reply, bool raw) {
  if (!out.screen.is_terminal) {
    write_line(out, std::string(lead) + std::string(reply));
    return;
  }
  // The layout draws with UTF-8 characters (bullets, rules, borders), which a terminal of
  // another character set would show as bytes of its own; there the reply goes unrendered.
  // The renderer takes the reply as received and makes each character inert as it decodes it.
  const bool renders = !raw && out.screen.charset == Charset::utf8;
  const auto rendered =
      renders ? render_markdown(reply, {.width = out.screen.width, .colour = out.screen.colour})
              : std::nullopt;
  if (!rendered) {
    write_line(out, std::string(lead) + inert_text(out.screen, reply));
    return;
  }
  if (!lead.empty()) write_line(out, lead.substr(0, lead.find_last_not_of(' ') + 1));
  out.stream << (rendered->empty() ? "\n" : *rendered) << std::flush;
}

}  // namespace kwel::cli
