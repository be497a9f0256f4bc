// The terminal renderer of replies: each element, with colour and without, and wrapping at a
// window's width measured in display columns; and how a reply is written to each kind of stream.
#include "markdown.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "display_width.hpp"
#include "inert_text.hpp"
#include "reply.hpp"

namespace kwel::cli {
namespace {

// The renderer's SGR sequences, spelled out.
const std::string kOff = "\x1b[0m";
// As each style starts with a reset, text that is both strong and emphasised needs one sequence
// with both numbers, 0;1;3, and not kBold followed by kItalic.
const std::string kBold = "\x1b[0;1m";
const std::string kDim = "\x1b[0;2m";
const std::string kItalic = "\x1b[0;3m";
// Inline code and code blocks have colours of their own, so the cases can tell which of the two
// the renderer took a piece of code for.
const std::string kCode = "\x1b[0;36m";
const std::string kBlock = "\x1b[0;32m";

// One piece of Markdown and its rendering. The members with defaults come last, so a case about
// wrapping passes "" for `coloured` only to reach `width`.
struct RenderCase {
  std::string name;
  std::string markdown;
  std::string shown;          // with colour off
  std::string coloured = "";  // with colour on, where the case is about how text looks
  // In display columns, not bytes. Most cases fit into the default; those about wrapping set a
  // narrow width, and a few set 80 to keep long lines whole.
  std::size_t width = 40;
};

// Table widths can be checked by hand. At width 15, column b takes 3 with its blanks and the bar
// 1, which leaves 11, or 9 for text: "one two" fits and "three" wraps. Three columns need at least
// 3 * 3 + 2 = 11, so at width 10 the rows are stacked as "a: 1". Indentation stops at half the
// window: at width 8 that is 4 columns, so two bars of two columns each. Blanks at the end of a
// rendered row are dropped, but those of a code line stay.
const RenderCase kCases[] = {
    {"headings show their level in bold", "# Title\n\nSetext\n------\n", "# Title\n\n## Setext\n",
     kBold + "# Title" + kOff + "\n\n" + kBold + "## Setext" + kOff + "\n"},
    {"emphasis, strong, struck and inline code", "a *b* **c** ~~d~~ `e  f` ***g***",
     "a b c d e  f g\n",
     "a " + kItalic + "b" + kOff + " " + kBold + "c" + kOff + " \x1b[0;9md" + kOff + " " + kCode +
         "e  f" + kOff + " \x1b[0;1;3mg" + kOff + "\n"},
    {"a fenced code block names its language on a line of its own and keeps its lines as sent",
     "Run:\n\n```python\nx  =  1   # *not emphasis*\n\n\tif x:  \n```\n",
     "Run:\n\n  python\nx  =  1   # *not emphasis*\n\n\tif x:  \n",
     "Run:\n\n  " + kDim + "python" + kOff + "\n" + kBlock + "x  =  1   # *not emphasis*" + kOff +
         "\n\n" + kBlock + "\tif x:  " + kOff + "\n"},
    {"an indented code block, never wrapped",
     "    a very long line of code that is wider than the window\n",
     "a very long line of code that is wider than the window\n",
     kBlock + "a very long line of code that is wider than the window" + kOff + "\n"},
    {"code in a container is at the container's indentation, its own tabs and blanks kept",
     "- item\n\n  ```go\n  func f() {\n  \treturn\n   \tx\n  }\n  ```\n> ```\n> \tq\n> ```\n",
     "\u2022 item\n\n    go\n  func f() {\n  \treturn\n   \tx\n  }\n\n\u2502 \tq\n"},
    {"an empty code block shows one empty line", "```\n```\n", "\n"},
    {"nested bullet lists", "- a\n  - b\n    - c\n      - d\n- e\n",
     "\u2022 a\n  \u25e6 b\n    \u25aa c\n      \u2022 d\n\u2022 e\n"},
    {"numbered lists keep their numbers; an item may start with a list",
     "3. three\n4) four\n\n1. - x\n   - y\n", "3. three\n\n4) four\n\n1. \u2022 x\n   \u2022 y\n"},
    {"task lists show a box", "- [x] done\n- [ ] to do\n", "\u2022 [x] done\n\u2022 [ ] to do\n"},
    {"a loose list keeps its blank lines; an empty item its marker", "- a\n\n- b\n-\n",
     "\u2022 a\n\n\u2022 b\n\n\u2022\n"},
    {"a block quote with a bar, nested", "> a\n>\n> b\n> > c\n\nd\n",
     "\u2502 a\n\u2502\n\u2502 b\n\u2502\n\u2502 \u2502 c\n\nd\n",
     kDim + "\u2502 " + kOff + "a\n" + kDim + "\u2502" + kOff + "\n" + kDim + "\u2502 " + kOff +
         "b\n" + kDim + "\u2502" + kOff + "\n" + kDim + "\u2502 \u2502 " + kOff + "c\n\nd\n"},
    {"a table's columns aligned as its delimiter row says",
     "| a | b | c |\n|:--|--:|:-:|\n| 1 | 22 | x |\n| 333 | 4 | yyy |\n",
     " a   \u2502  b \u2502  c\n"
     "\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500"
     "\u2500\n"
     " 1   \u2502 22 \u2502  x\n"
     " 333 \u2502  4 \u2502 yyy\n"},
    {"table columns measured in display columns",
     "| \u6f22\u5b57 | e\u0301 |\n|---|---|\n| x | y |\n",
     " \u6f22\u5b57 \u2502 e\u0301\n\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\n"
     " x    \u2502 y\n"},
    {"a table wider than the window wraps its widest column",
     "| a | b |\n|---|---|\n| one two three | x |\n| y | z |\n",
     " a         \u2502 b\n"
     "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\n"
     " one two   \u2502 x\n"
     " three     \u2502\n"
     "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\n"
     " y         \u2502 z\n",
     "", 15},
    {"a table with more columns than the window has room for, stacked",
     "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n",
     "a: 1\nb: 2\nc: 3\n\na: 4\nb: 5\nc: 6\n", "", 10},
    {"links show their address unless their text is it",
     "[docs](http://x.example/a?b=1&amp;c=2) and <http://y.example/> and <me@x.example>",
     "docs (http://x.example/a?b=1&c=2) and http://y.example/ and me@x.example\n",
     "\x1b[0;4mdocs" + kOff + " " + kDim + "(http://x.example/a?b=1&c=2)" + kOff +
         " and \x1b[0;4mhttp://y.example/" + kOff + " and \x1b[0;4mme@x.example" + kOff + "\n",
     80},
    {"an image shows its description and address", "![a cat](cat.png)", "a cat (cat.png)\n"},
    {"a thematic break is a line across the room left", "a\n\n---\n\n> ***\n",
     "a\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n"
     "\u2502 \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n",
     "", 10},
    {"paragraphs wrap at spaces; hard breaks stay", "aaa bbb ccc\nddd eee\\\nf\n\nnext",
     "aaa bbb\nccc ddd\neee\nf\n\nnext\n", "", 8},
    {"a word wider than the window stands alone", "a verylongwordhere b",
     "a\nverylongwordhere\nb\n", "", 8},
    {"East Asian text breaks between its wide characters, not before closing punctuation",
     "\u6f22\u5b57\u304b\u306a\u3002ab\u6f22\u5b57",
     "\u6f22\u5b57\u304b\n\u306a\u3002ab\n\u6f22\u5b57\n", "", 6},
    {"items and quotes wrap inside their indentation", "- aaa bbb ccc\n\n> ddd eee fff",
     "\u2022 aaa bbb\n  ccc\n\n\u2502 ddd eee\n\u2502 fff\n", "", 10},
    {"a heading wraps under its text", "## aaa bbb ccc", "## aaa bbb\n   ccc\n", "", 10},
    {"HTML stays text; entities decode unless they name a control character",
     "<b>x</b> &amp; &lt; &#65; &#x263A; &#27; &#x9b; &#0; &unknown;",
     "<b>x</b> & < A \u263a &#27; &#x9b; \ufffd &unknown;\n", "", 80},
    {"nesting deeper than half the window indents no further", "> > > > > > a b",
     "\u2502 \u2502 a b\n", "", 8},
    {"lists nested deeper than half the window show the markers that fit", "- - - - - - x\n- y",
     "\u2022 \u25e6 x\n\u2022 y\n", "", 8},
    {"characters a terminal acts on, or that change what is read, shown as escapes",
     "a\x1b[2Jb \u202eexe \xff \x07 [a\u202e](http://x/\u202e)\n\n| \u2066c | d |\n|---|---|\n"
     "| e | \x1b]0;t\x07 |",
     "a\\x1b[2Jb \\u202eexe \\xff \\x07 a\\u202e (http://x/\\u202e)\n\n \\u2066c \u2502 d\n"
     "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500"
     "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
     " e       \u2502 \\x1b]0;t\\x07\n",
     "", 80},
    {"entities that stand for such characters stay as written, wherever they are",
     "# T&#x202E;x\n\n[click](https://good.example/&#x202E;gpj.exe) a&#8238;b &#x2066;i&#x2069; "
     "z&#x200B;w\n\n| h&#x202e; | v |\n|---|---|\n| &#x1b;[2J | &#x2067; "
     "|\n\n```py&#x202E;\nx\n```\n",
     "# T&#x202E;x\n\nclick (https://good.example/&#x202E;gpj.exe) a&#8238;b &#x2066;i&#x2069;\n"
     "z&#x200B;w\n\n h&#x202e; \u2502 v\n"
     "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500"
     "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
     " &#x1b;[2J \u2502 &#x2067;\n\n  py&#x202E;\nx\n",
     "", 80},
    {"an empty reply", "", ""},
};

// Calls the renderer directly, without the program or a terminal, so width and colour come from
// the case and not from the environment.
TEST(MarkdownTest, RendersEachElement) {
  for (const auto& c : kCases) {
    // Every case is checked without colour, which pins the layout and the wrapping on their own.
    EXPECT_EQ(render_markdown(c.markdown, {.width = c.width, .colour = false}), c.shown) << c.name;
    // An empty `coloured` means that the case has no colour expectation, not that the coloured
    // output is empty.
    if (c.coloured.empty()) continue;
    EXPECT_EQ(render_markdown(c.markdown, {.width = c.width, .colour = true}), c.coloured)
        << c.name;
  }
}

// Wrapping and table columns rest on these widths: a character measured wrongly would push a
// table's bars out of line or a paragraph past the window.
TEST(MarkdownTest, MeasuresDisplayColumns) {
  // Widths add up by character. A combining mark or a joiner adds 0, so "e" with an accent is 1; a
  // wide character adds 2, so two ideographs are 4; "a", joiner, "b" and soft hyphen make 1 + 0 +
  // 1 + 1 = 3. A byte that is not UTF-8 still counts as 1.
  const std::vector<std::pair<std::string, std::size_t>> widths{
      {"abc", 3},
      {"\u00e9t\u00e9", 3},       // precomposed
      {"e\u0301", 1},             // combining acute accent
      {"\u6f22\u5b57", 4},        // CJK ideographs
      {"\uff21", 2},              // fullwidth A
      {"\ud55c\uae00", 4},        // Hangul syllables
      {"\u1100\u1161\u11a8", 2},  // Hangul jamo: a leading one, then medial and final
      {"\U0001f600", 2},          // an emoji of wide presentation
      {"\U00020000", 2},          // plane 2
      {"a\u200db\u00ad", 3},      // zero-width joiner; the soft hyphen shows
      {"\xff", 1},                // not UTF-8
  };
  for (const auto& [text, width] : widths) EXPECT_EQ(display_width(text), width) << text;
}

// A reply goes as sent into a pipe; on a terminal inert, and rendered unless it is to be raw.
TEST(MarkdownTest, WritesAReplyAsItsStreamWants) {
  struct WriteCase {
    std::string name;
    // `raw` matters only on a terminal: the two pipe cases both expect the reply untouched.
    bool terminal, raw;
    // `lead` is the text written ahead of the reply, such as the chat's "Assistant: ", and
    // `written` is all that must reach the stream.
    std::string lead, reply, written;
  };
  // A rendered reply starts on a line of its own, so the blank that ends the lead gives way to a
  // line feed; a raw one follows the lead directly. Raw on a terminal keeps the asterisks but
  // still escapes ESC. An empty reply still ends its line, which gives a single "\n".
  const WriteCase cases[] = {
      {"pipe", false, false, "\nAssistant: ", "**a**\x1b[2J", "\nAssistant: **a**\x1b[2J\n"},
      {"pipe, raw", false, true, "", "**a**\x1b[2J", "**a**\x1b[2J\n"},
      {"terminal", true, false, "\nAssistant: ", "**a**\x1b[2J", "\nAssistant:\na\\x1b[2J\n"},
      {"terminal, raw", true, true, "\nAssistant: ", "**a**\x1b[2J",
       "\nAssistant: **a**\\x1b[2J\n"},
      {"terminal, an empty reply", true, false, "", "", "\n"},
  };
  for (const auto& c : cases) {
    // A new stream for each case, so the comparison holds only what this call wrote.
    std::ostringstream out;
    // Only is_terminal is set on the screen; its other members keep their defaults, so the cases
    // depend on the two flags alone.
    write_reply({out, {.is_terminal = c.terminal}}, c.lead, c.reply, c.raw);
    EXPECT_EQ(out.str(), c.written) << c.name;
  }
}

}  // namespace
}  // namespace kwel::cli
