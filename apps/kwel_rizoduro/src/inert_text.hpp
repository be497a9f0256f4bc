// Text that a daemon or a model sent us, on its way to the user's terminal.
//
// A terminal acts on the control characters it is given: it retitles its window, writes the
// clipboard, makes links that say one thing and open another, moves the cursor over lines
// already read, or types an answer into our own standard input, where the chat would send it
// as the user's next message. So on a terminal every control character of such text is shown
// as a backslash escape made of printable characters:
//   \xNN    a C0 control other than line feed and tab (a carriage return too, unless a line
//           feed follows it), DEL, or a byte that is not part of valid UTF-8;
//   \uNNNN  a C1 control (U+0080 to U+009F), and in names a bidirectional override or
//           isolate (U+202A to U+202E, U+2066 to U+2069);
// with lower-case hex digits. Everything else is kept, so the user still sees the words and
// that something odd was sent. Into a pipe or a file every byte goes as received.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace kwel::cli {

// A name (model id, tool, server, status word) reads as one run of characters in the order
// they were sent, so no bidirectional control may turn it, or the words after it, around.
// Free text (display names, descriptions, replies, error texts) keeps them: right-to-left
// writing needs them, and they cannot drive the terminal.
enum class Untrusted { text, name };

// The form of `bytes` that is safe on a terminal.
std::string inert_form(std::string_view bytes, Untrusted kind);

// Records whether `stream` writes to a terminal; the program says so once for standard output
// and standard error. A stream never told counts as no terminal.
void set_terminal(std::ostream& stream, bool is_terminal);
// What set_terminal recorded for `stream`.
bool is_terminal(std::ostream& stream);

// `bytes` as they may be written to `out`: their inert form when `out` is a terminal, else
// unchanged.
std::string inert_text(std::ostream& out, std::string_view bytes);
std::string inert_name(std::ostream& out, std::string_view bytes);

// A JSON document (valid UTF-8) as it may be written to `out`. A JSON writer escapes only the
// C0 controls, so on a terminal DEL and the C1 controls in its strings are written as \u
// escapes too: the document keeps its value.
std::string inert_json(std::ostream& out, std::string_view document);

}  // namespace kwel::cli
