#include "terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kwel::cli {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

namespace {

// A window is at most this wide, as its size is kept in 16 bits.
constexpr std::size_t kMostColumns = 65535;

// COLUMNS when it is a number of columns, else nothing.
std::size_t columns_from_environment() {
  const std::string_view text = environment("COLUMNS");
  std::size_t columns = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), columns);
  if (error != std::errc{} || end != text.data() + text.size() || columns > kMostColumns) return 0;
  return columns;
}

// The character set of the user's locale; the program's own locale is left as it was.
Charset locale_charset() {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  Charset charset = Charset::bytes;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8") charset = Charset::utf8;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return charset;
}

Screen screen_of(int fd, bool is_terminal, Charset charset, bool dumb, bool colour) {
  Screen screen;
  screen.is_terminal = is_terminal;
  if (!is_terminal) return screen;
  winsize window{};
  if (ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0) {
    screen.width = window.ws_col;
  } else if (const std::size_t columns = columns_from_environment(); columns > 0) {
    screen.width = columns;
  }
  screen.charset = charset;
  screen.dumb = dumb;
  screen.colour = colour && !dumb;
  return screen;
}

}  // namespace

Terminal terminal_of_process() {
  const bool in = isatty(STDIN_FILENO) == 1;
  const bool out = isatty(STDOUT_FILENO) == 1;
  const bool err = isatty(STDERR_FILENO) == 1;
  const Charset charset = in || out || err ? locale_charset() : Charset::utf8;
  const bool dumb = environment("TERM") == "dumb";
  const bool colour = environment("NO_COLOR").empty();
  return {screen_of(STDIN_FILENO, in, charset, dumb, colour),
          screen_of(STDOUT_FILENO, out, charset, dumb, colour),
          screen_of(STDERR_FILENO, err, charset, dumb, colour)};
}

void reserve_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is this one. Without /dev/null there is
    // nothing to hold the place with, and the run goes on as it would have.
    if (open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) return;
  }
}

}  // namespace kwel::cli
