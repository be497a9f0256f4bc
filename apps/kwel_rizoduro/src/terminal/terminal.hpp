// What the program knows of the terminals behind its standard streams. It is found out once,
// in main, and handed to what writes or reads: nothing else asks the system or the
// environment about a terminal.
#pragma once

#include <cstddef>
#include <expected>
#include <ostream>
#include <string_view>

#include "errors.hpp"

namespace kwel::cli {

// What a terminal shows: UTF-8, or one character per byte.
enum class Charset { utf8, bytes };

// The terminal behind one standard stream, if there is one.
struct Screen {
  bool is_terminal = false;
  std::size_t width = 80;           // its window's columns, else COLUMNS, else 80
  Charset charset = Charset::utf8;  // the locale's (LC_CTYPE), which is the terminal's
  bool dumb = false;                // TERM is "dumb": control sequences would show as text
  bool colour = false;              // a terminal, with NO_COLOR unset or empty and TERM not "dumb"
};

struct Terminal {
  Screen in;
  Screen out;
  Screen err;
};

// Looks at standard input, output and error, and at the environment. The locale's character
// set is read only when one of them is a terminal, so a run into pipes never loads it.
Terminal terminal_of_process();

// The value of the environment variable `name`, empty when it is not set.
std::string_view environment(const char* name);

// A stream to write to, and the screen it shows on.
struct Output {
  std::ostream& stream;
  Screen screen;
};

// Each line leaves the process at once, so a later crash or kill cannot swallow it.
inline void write_line(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
}
inline void write_line(const Output& out, std::string_view line) {
  write_line(out.stream, line);
}

// Standard output that lost anything written so far (a full disk, a closed terminal) fails
// the run instead of passing for success.
inline std::expected<void, Error> flush_output(std::ostream& out) {
  if (out.flush()) return {};
  return std::unexpected(Error{"Failed to write to standard output"});
}

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, read-only, before anything
// else is opened, so that no file or socket of ours takes their place. Standard input then
// reads as empty and a write to standard output or error fails as a write does.
void reserve_standard_descriptors();

}  // namespace kwel::cli
