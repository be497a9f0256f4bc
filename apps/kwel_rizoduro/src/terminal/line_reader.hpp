// Where the chat's lines come from: a terminal gets line editing and an in-session history;
// anything else is read line by line as it comes.
#pragma once

#include <expected>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"

namespace kwel::cli {

inline constexpr std::string_view read_failed = "Failed to read standard input";

// What the Tab key may make of the word before the cursor (the text after the line's last
// space), given the line up to the cursor: the whole words that start with it.
using Completion = std::function<std::vector<std::string>(std::string_view before_cursor)>;

class LineReader {
 public:
  virtual ~LineReader() = default;
  // Shows `prompt` and reads one line without its line break; nullopt at the end of input.
  virtual std::expected<std::optional<std::string>, Error> read_line(std::string_view prompt) = 0;
  // Everything left on standard input, as it comes.
  virtual std::expected<std::string, Error> read_all() = 0;
  // Whether standard input is a terminal, where a person would have to type what is read.
  virtual bool from_terminal() const = 0;
  // Whether a person edits each line on a terminal and sees it: only there can a line be
  // something other than a message.
  virtual bool edits_lines() const { return false; }
  // Keeps a line that was sent, for the user to call back; a line that is not sent stays out.
  virtual void remember(std::string_view /*line*/) {}
  // How the Tab key completes words while a line is edited.
  virtual void complete_with(const Completion& /*completion*/) {}
};

// Writes the prompt to `out` and reads `in` with a plain blocking read; `in` is a terminal
// when `from_terminal` says so.
std::unique_ptr<LineReader> stream_reader(std::istream& in, std::ostream& out,
                                          bool from_terminal = false);

}  // namespace kwel::cli
