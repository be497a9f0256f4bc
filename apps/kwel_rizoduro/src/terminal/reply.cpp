#include "reply.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "inert_text.hpp"
#include "markdown.hpp"
#include "output.hpp"

namespace kwel::cli {
namespace {

// A window is at most this wide, as its size is kept in 16 bits.
constexpr std::size_t kMostColumns = 65535;

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

// COLUMNS when it is a number of columns, else nothing.
std::size_t columns_from_environment() {
  const std::string_view text = environment("COLUMNS");
  std::size_t columns = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), columns);
  if (error != std::errc{} || end != text.data() + text.size() || columns > kMostColumns) return 0;
  return columns;
}

// The style of the terminal on descriptor `fd`: its window's width (else COLUMNS, else 80
// columns), and colour unless NO_COLOR is set and not empty or TERM is "dumb".
TerminalStyle terminal_style(int fd) {
  TerminalStyle style;
  winsize window{};
  if (ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0) {
    style.width = window.ws_col;
  } else if (const std::size_t columns = columns_from_environment(); columns > 0) {
    style.width = columns;
  }
  style.colour = environment("NO_COLOR").empty() && environment("TERM") != "dumb";
  return style;
}

}  // namespace

void write_reply(std::ostream& out, std::string_view lead, std::string_view reply, bool raw) {
  if (!is_terminal(out)) {
    write_line(out, std::string(lead) + std::string(reply));
    return;
  }
  // Replies go to standard output, whose window sets the width. The layout draws with UTF-8
  // characters (bullets, rules, borders), which a terminal of another character set would
  // show as bytes of its own; there the reply goes unrendered. The renderer takes the reply
  // as received and makes each character inert as it decodes it.
  const bool renders = !raw && charset_of(out) == Charset::utf8;
  const auto rendered =
      renders ? render_markdown(reply, terminal_style(STDOUT_FILENO)) : std::nullopt;
  if (!rendered) {
    write_line(out, std::string(lead) + inert_text(out, reply));
    return;
  }
  if (!lead.empty()) write_line(out, lead.substr(0, lead.find_last_not_of(' ') + 1));
  out << (rendered->empty() ? "\n" : *rendered) << std::flush;
}

}  // namespace kwel::cli
