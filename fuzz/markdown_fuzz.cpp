// Any reply, as received, rendered for a terminal of any width from 1 to 120 columns (the first
// byte picks it): the only escape sequences are the renderer's SGR ones, without colour the
// text is the same with none at all, no line is wider than the window unless it is a line of
// code or holds, after its indentation and markers, a single word that cannot be broken, and
// the time taken grows with the reply, not faster.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "display_width.hpp"
#include "kwel/openrpc/text.hpp"
#include "markdown.hpp"

namespace {

using namespace kwel::fuzz;

// The text without its SGR sequences; any other escape sequence is a finding.
std::string without_sgr(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      plain += text[i];
      continue;
    }
    require(text.substr(i + 1, 1) == "[", "an escape starts a control sequence");
    std::size_t end = i + 2;
    while (end < text.size() && (text[end] == ';' || (text[end] >= '0' && text[end] <= '9'))) {
      ++end;
    }
    require(end < text.size() && text[end] == 'm', "the control sequence is SGR");
    i = end;
  }
  return plain;
}

// What a line starts with besides its text: indentation, quote bars, bullets, task boxes,
// numbers of items, the marks of a heading's level.
bool is_marker(std::string_view word) {
  if (word == "\u2502" || word == "\u2022" || word == "\u25e6" || word == "\u25aa" ||
      word == "[x]" || word == "[" || word == "]") {
    return true;
  }
  if (word.find_first_not_of('#') == std::string_view::npos) return true;
  const std::size_t digits = word.find_first_not_of("0123456789");
  return digits > 0 && digits + 1 == word.size() && (word.back() == '.' || word.back() == ')');
}

// A word the renderer may not break: no wide character in it with a character of width
// one or two beside it, but for the East Asian closing punctuation that stays with the
// character before it.
bool is_unbreakable(std::string_view word) {
  std::size_t before = 0;  // the width of the last character that takes any
  for (std::size_t i = 0; i < word.size();) {
    const auto [c, length] = kwel::cli::decode_at(word, i);
    i += length;
    const std::size_t width = kwel::cli::char_width(c);
    if (width == 0) continue;
    const bool stays =
        std::u32string_view(U"、。，．：；？！）」』】〕〉》").find(c) != std::u32string_view::npos;
    if (before > 0 && (width == 2 || before == 2) && !stays) return false;
    before = width;
  }
  return true;
}

bool fits_or_may_not(std::string_view line, std::size_t width) {
  const std::string plain = without_sgr(line);
  if (kwel::cli::display_width(plain) <= width) return true;
  if (line.find("\x1b[0;32m") != std::string_view::npos) return true;  // a line of code
  std::size_t words = 0;
  std::string_view word;
  for (std::size_t start = 0; start < plain.size();) {
    std::size_t end = plain.find(' ', start);
    if (end == std::string::npos) end = plain.size();
    const std::string_view piece = std::string_view(plain).substr(start, end - start);
    if (!piece.empty() && (words > 0 || !is_marker(piece))) {
      ++words;
      word = piece;
    }
    start = end + 1;
  }
  // A line of markers alone may be a word that reads like one, such as "2." in a paragraph.
  return words <= 1 && is_unbreakable(word);
}

// The CPU time this thread has used, in microseconds: unlike the wall clock, it does not grow
// when the machine is busy with other work.
double cpu_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t width = 1 + data[0] % 120;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  const double began = cpu_microseconds();
  const auto coloured = kwel::cli::render_markdown(reply, {.width = width, .colour = true});
  const auto plain = kwel::cli::render_markdown(reply, {.width = width, .colour = false});
  // Both renderings, with the sanitizers, take a few microseconds a byte when the time is
  // linear; the deep nesting of the corpus, 128 KB of it, takes seconds when it is not.
  require(cpu_microseconds() - began < 50'000 + 10.0 * static_cast<double>(size),
          "rendering takes time in proportion to the reply");
  require(coloured && plain, "the reply renders");
  require(without_sgr(*coloured) == *plain, "colour only adds SGR sequences");
  require(kwel::openrpc::is_utf8(*plain), "the rendered text is valid UTF-8");
  for (std::size_t i = 0; i < plain->size();) {
    const auto [c, length] = kwel::cli::decode_at(*plain, i);
    require(c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)),
            "no control character but line feeds and tabs");
    i += length;
  }
  for (std::size_t start = 0; start < coloured->size();) {
    std::size_t end = coloured->find('\n', start);
    require(end != std::string::npos, "every line ends with a line feed");
    require(fits_or_may_not(std::string_view(*coloured).substr(start, end - start), width),
            "no line is wider than the window but code or a single word");
    start = end + 1;
  }
  return 0;
}
