// Text that a daemon or a model sent us, on its way to the user's terminal.
//
// A terminal acts on the control characters it is given: it retitles its window, writes the
// clipboard, makes links that say one thing and open another, moves the cursor over lines
// already read, or types an answer into our own standard input, where the chat would send it
// as the user's next message. Invisible and bidirectional format characters do no such thing
// but change what the user reads: a name that looks like another, a suggested command whose
// words show in another order than they run. So on a terminal such characters are shown as
// backslash escapes made of printable characters:
//   \xNN    a character below U+0080, or a byte that is not part of valid UTF-8;
//   \uNNNN  a character from U+0080 on;
// with lower-case hex digits. Which characters each form escapes is one table in
// inert_text.cpp. On a terminal whose character set is not UTF-8 every byte from 0x80 on is
// shown as \xNN, since there the bytes of a UTF-8 character can act as C1 controls.
// Everything else is kept, so the user still sees the words and that something odd was sent.
// Into a pipe or a file every byte goes as received.
#pragma once

#include <string>
#include <string_view>

#include "terminal.hpp"

namespace kwel::cli {

// A name (model id, display name, tier, tool, server, status word) stays on one line and reads
// as the characters it is made of: its terminal form escapes line breaks, tabs and every
// invisible format character too. Free text (descriptions, replies) keeps its line breaks and
// tabs, and the direction marks and joiners that its languages write with.
enum class Untrusted { text, name };

// The form of `bytes` that is safe on a terminal showing `charset`.
std::string inert_form(std::string_view bytes, Untrusted kind, Charset charset = Charset::utf8);

// The escape that a UTF-8 terminal is shown for one character of `kind` text, or nothing when
// it is shown the character itself: for a writer that decodes each character once on its way
// out. `bytes` hold the character, or one stray byte that is not part of valid UTF-8 (shown
// as \xNN); `c` is what decode_at makes of them.
std::string inert_escape(std::string_view bytes, char32_t c, Untrusted kind);

// `bytes` as they may be written to `screen`: their inert form when it is a terminal, else
// unchanged.
std::string inert_text(const Screen& screen, std::string_view bytes);
// Also for an error text, which has one line of the output to itself ("Error: ...", "MCP: not
// available (...)"): as a name, nothing a daemon put in it can start a line that reads as one
// of the program's.
std::string inert_name(const Screen& screen, std::string_view bytes);

// A JSON document (valid UTF-8) as it may be written to `screen`. On a terminal each character
// that free text escapes, and on a terminal that is not UTF-8 each one from U+0080 on, is
// written as a JSON \u escape (two for a character beyond U+FFFF), so the document keeps its
// value. The JSON writer has escaped the C0 controls already.
std::string inert_json(const Screen& screen, std::string_view document);

}  // namespace kwel::cli
