#include "inert_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kwel::cli {
namespace {

TEST(InertText, ShowsEveryControlAsAnEscape) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string as_text;
    std::string as_name;  // the same as as_text when empty
  };
  const Case cases[] = {
      {"plain text and non-ASCII letters stay", "ok — café 日本", "ok — café 日本", ""},
      {"line feed and tab stay", "a\n\tb\n", "a\n\tb\n", ""},
      {"a carriage return before a line feed stays", "a\r\nb", "a\r\nb", ""},
      {"a bare carriage return", "safe\rforged", "safe\\x0dforged", ""},
      {"a carriage return at the end", "a\r", "a\\x0d", ""},
      {"two carriage returns before a line feed", "a\r\r\n", "a\\x0d\r\n", ""},
      {"escape, bell, backspace, NUL", std::string("\x1b[2J\x07\x08\0z", 8),
       "\\x1b[2J\\x07\\x08\\x00z", ""},
      {"the lowest and highest C0 controls", "\x01\x1f", "\\x01\\x1f", ""},
      {"DEL", "a\x7f", "a\\x7f", ""},
      {"8-bit CSI and the other C1 ends", "\u009b6n\u0080\u009f", "\\u009b6n\\u0080\\u009f", ""},
      {"the characters just past C1 stay", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9", ""},
      {"bytes that are not UTF-8", "a\x9b\xff\xc3(\xed\xa0\x80", "a\\x9b\\xff\\xc3(\\xed\\xa0\\x80",
       ""},
      {"a sequence cut off at the end", "a\xe2\x80", "a\\xe2\\x80", ""},
      {"bidirectional overrides and isolates in names", "a\u202a\u202e\u2066\u2069b",
       "a\u202a\u202e\u2066\u2069b", "a\\u202a\\u202e\\u2066\\u2069b"},
      {"the characters around the bidirectional ranges stay", "\u2029\u202f\u2065\u206a",
       "\u2029\u202f\u2065\u206a", ""},
      {"a backslash stays as it is", "\\x1b", "\\x1b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inert_form(c.bytes, Untrusted::text), c.as_text) << c.name;
    EXPECT_EQ(inert_form(c.bytes, Untrusted::name), c.as_name.empty() ? c.as_text : c.as_name)
        << c.name;
  }
}

TEST(InertText, OnlyATerminalGetsTheInertForm) {
  const std::string sent = "\x1b]0;title\x07\u202e";
  std::ostringstream pipe, terminal, told_no;
  set_terminal(terminal, true);
  set_terminal(told_no, false);
  EXPECT_EQ(inert_text(pipe, sent), sent);
  EXPECT_EQ(inert_name(pipe, sent), sent);
  EXPECT_EQ(inert_name(told_no, sent), sent);
  EXPECT_EQ(inert_text(terminal, sent), "\\x1b]0;title\\x07\u202e");
  EXPECT_EQ(inert_name(terminal, sent), "\\x1b]0;title\\x07\\u202e");
}

// A JSON writer escapes the C0 controls itself; on a terminal the rest become \u escapes too,
// so the document keeps its value.
TEST(InertText, JsonOnATerminalEscapesDelAndC1) {
  const std::string document = "{\"a\":\"\x7f\u009b6n\u0080\u009f\xc2\xa0\u00e9\\u001b\u202e\"}";
  std::ostringstream pipe, terminal;
  set_terminal(terminal, true);
  EXPECT_EQ(inert_json(pipe, document), document);
  EXPECT_EQ(inert_json(terminal, document),
            "{\"a\":\"\\u007f\\u009b6n\\u0080\\u009f\xc2\xa0\u00e9\\u001b\u202e\"}");
}

}  // namespace
}  // namespace kwel::cli
