/*
 * Checks how the inert_* functions turn text from outside into something a terminal only displays.
 * The first two tests call inert_form directly and pin its escapes: free text against names, then
 * UTF-8 against a terminal that takes single bytes. The third goes through inert_text and
 * inert_name, where the Screen decides whether any escaping happens. The last feeds inert_json a
 * whole document and parses the result again. Each test is a table or a few direct calls, with no
 * state shared between them.
 */
#include "inert_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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
  // In text a carriage return stays only directly before a line feed. In "a\r\r\n" the first one
  // is followed by another carriage return and is escaped, while the second stays. A name keeps
  // neither, nor the line feed.
  const Case cases[] = {
      {"plain text and non-ASCII letters stay", "ok — café 日本 😀", "ok — café 日本 😀", ""},
      {"line feed and tab stay in text only", "a\n\tb\n", "a\n\tb\n", "a\\x0a\\x09b\\x0a"},
      {"a carriage return before a line feed stays in text only", "a\r\nb", "a\r\nb",
       "a\\x0d\\x0ab"},
      {"a bare carriage return", "safe\rforged", "safe\\x0dforged", ""},
      {"a carriage return at the end", "a\r", "a\\x0d", ""},
      {"two carriage returns before a line feed", "a\r\r\n", "a\\x0d\r\n", "a\\x0d\\x0d\\x0a"},
      {"escape, bell, backspace, NUL", std::string("\x1b[2J\x07\x08\0z", 8),
       "\\x1b[2J\\x07\\x08\\x00z", ""},
      {"the lowest and highest C0 controls", "\x01\x1f", "\\x01\\x1f", ""},
      {"DEL", "a\x7f", "a\\x7f", ""},
      {"8-bit CSI and the other C1 ends", "\u009b6n\u0080\u009f", "\\u009b6n\\u0080\\u009f", ""},
      {"the characters just past C1 stay", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9", ""},
      {"bytes that are not UTF-8", "a\x9b\xff\xc3(\xed\xa0\x80", "a\\x9b\\xff\\xc3(\\xed\\xa0\\x80",
       ""},
      {"a sequence cut off at the end", "a\xe2\x80", "a\\xe2\\x80", ""},
      {"bidirectional embeddings, overrides and isolates", "a\u202a\u202e\u2066\u2069b",
       "a\\u202a\\u202e\\u2066\\u2069b", ""},
      {"direction marks stay in text only", "\u200e\u200f\u061c", "\u200e\u200f\u061c",
       "\\u200e\\u200f\\u061c"},
      {"zero-width characters stay in text only", "g\u200bo\u200co\u200dd\u2060\ufeff",
       "g\u200bo\u200co\u200dd\u2060\ufeff", "g\\u200bo\\u200co\\u200dd\\u2060\\ufeff"},
      {"line and paragraph separators stay in text only", "a\u2028b\u2029", "a\u2028b\u2029",
       "a\\u2028b\\u2029"},
      {"invisible operators stay in text only", "x\u2061\u2062\u2063\u2064",
       "x\u2061\u2062\u2063\u2064", "x\\u2061\\u2062\\u2063\\u2064"},
      {"the characters around the escaped ranges stay",
       "\u061b\u061d\u200a\u2010\u2027\u202f\u205f\u2065\u206a\ufefe\uff00",
       "\u061b\u061d\u200a\u2010\u2027\u202f\u205f\u2065\u206a\ufefe\uff00", ""},
      {"a backslash stays as it is", "\\x1b", "\\x1b", ""},
  };
  for (const auto& c : cases) {
    // The same bytes go through both modes, so a case that leaves as_name empty also proves that
    // the two modes agree on it.
    EXPECT_EQ(inert_form(c.bytes, Untrusted::text), c.as_text) << c.name;
    EXPECT_EQ(inert_form(c.bytes, Untrusted::name), c.as_name.empty() ? c.as_text : c.as_name)
        << c.name;
  }
}

// There a byte of a UTF-8 character may act as a C1 control, so no byte from 0x80 on goes
// through, valid UTF-8 or not.
TEST(InertText, ATerminalThatIsNotUtf8GetsOnlyAscii) {
  struct Case {
    std::string bytes;
    std::string as_text;
    std::string as_name;
  };
  const Case cases[] = {
      {"caf\u00e9 \u65e5", "caf\\xc3\\xa9 \\xe6\\x97\\xa5", "caf\\xc3\\xa9 \\xe6\\x97\\xa5"},
      {"csi\u009b2J", "csi\\xc2\\x9b2J", "csi\\xc2\\x9b2J"},
      {"a\x9b\xff", "a\\x9b\\xff", "a\\x9b\\xff"},
      {"esc\x1b[2J\r\n\tok", "esc\\x1b[2J\r\n\tok", "esc\\x1b[2J\\x0d\\x0a\\x09ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inert_form(c.bytes, Untrusted::text, Charset::bytes), c.as_text) << c.bytes;
    EXPECT_EQ(inert_form(c.bytes, Untrusted::name, Charset::bytes), c.as_name) << c.bytes;
  }
}

TEST(InertText, OnlyATerminalGetsTheInertForm) {
  // One string holds ESC, BEL, a line feed, U+202E and é, so every difference between the three
  // screens and the two functions shows up in it.
  const std::string sent = "\x1b]0;title\x07\n\u202e\u00e9";
  const Screen pipe, terminal{.is_terminal = true},
      bytes_terminal{.is_terminal = true, .charset = Charset::bytes};
  EXPECT_EQ(inert_text(pipe, sent), sent);
  EXPECT_EQ(inert_name(pipe, sent), sent);
  EXPECT_EQ(inert_text(terminal, sent), "\\x1b]0;title\\x07\n\\u202e\u00e9");
  EXPECT_EQ(inert_name(terminal, sent), "\\x1b]0;title\\x07\\x0a\\u202e\u00e9");
  EXPECT_EQ(inert_text(bytes_terminal, sent), "\\x1b]0;title\\x07\n\\xe2\\x80\\xae\\xc3\\xa9");
}

// A JSON writer escapes the C0 controls itself; on a terminal the rest that free text escapes
// become \u escapes too, and on a terminal that is not UTF-8 every non-ASCII character, so the
// document keeps its value.
TEST(InertText, JsonOnATerminalKeepsItsValue) {
  const std::string document =
      "{\"a\":\"\x7f\u009b6n\u0080\u009f\xc2\xa0\u00e9\\u001b\u202e\u2066\u200f\u200b\",\"b\":"
      "\"\U0001F600\"}";
  struct Case {
    Charset charset;
    std::string shown;
  };
  const Case cases[] = {
      {Charset::utf8,
       "{\"a\":\"\\u007f\\u009b6n\\u0080\\u009f\xc2\xa0\u00e9\\u001b\\u202e\\u2066\u200f\u200b\","
       "\"b\":\"\U0001F600\"}"},
      {Charset::bytes,
       "{\"a\":\"\\u007f\\u009b6n\\u0080\\u009f\\u00a0\\u00e9\\u001b\\u202e\\u2066\\u200f\\u200b\","
       "\"b\":\"\\ud83d\\ude00\"}"},
  };
  // A default Screen is not a terminal, so the document must come back unchanged.
  EXPECT_EQ(inert_json(Screen{}, document), document);
  for (const auto& c : cases) {
    const std::string shown = inert_json({.is_terminal = true, .charset = c.charset}, document);
    EXPECT_EQ(shown, c.shown);
    // Parsing both sides proves that the escapes stand for the same characters, which comparing
    // the shown text alone would not.
    EXPECT_EQ(nlohmann::json::parse(shown), nlohmann::json::parse(document));
  }
}

}  // namespace
}  // namespace kwel::cli
