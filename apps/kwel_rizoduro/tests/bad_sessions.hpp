// Files that are no conversation, which a session file must be, and the words that refuse each:
// the session file's reader and the built program are both tested with them.
#pragma once

#include <string>
#include <vector>

#include "session_file.hpp"

namespace kwel::cli::test {

// One broken file and the exact words that refuse it.
struct BadSession {
  std::string name;
  std::string bytes;
  std::string error;  // after "Session file PATH "
};

// Defined inline, so several test sources can include this header. The list is built anew at each
// call, with one entry of more than 32 MiB.
inline std::vector<BadSession> bad_sessions() {
  // Stops right after "messages":, so each entry supplies the value and the closing brace. It is
  // 59 bytes long, which the columns below depend on.
  const std::string head = R"({"format":"kwel_rizoduro.session/1","model":"m","messages":)";
  // The outer object is level 1, so 511 brackets reach level 512 at column 570 and the next, at
  // 571, is one too many. Inside a message, 26 more bytes and two more levels come first, so the
  // 510th bracket fails, at 59 + 26 + 510 = 595.
  const std::string nested = std::string(600, '[') + std::string(600, ']');
  return {
      {"cut short",
       "{\"format\":", "cannot be read as JSON: unexpected end of input at line 1 column 10"},
      {"not JSON", "hello\n", "cannot be read as JSON: unexpected 'h' at line 1 column 1"},
      {"not UTF-8", "{\"model\":\"\xff\"}", "is not valid UTF-8 (byte 11)"},
      {"an overlong encoding", "{\"model\":\"\xc0\xaf\"}", "is not valid UTF-8 (byte 11)"},
      {"too deep", head + nested + "}",
       "cannot be read as JSON: nesting deeper than 512 levels at line 1 column 571"},
      {"too deep in a message", head + R"([{"role":"user","content":)" + nested + "}]}",
       "cannot be read as JSON: nesting deeper than 512 levels at line 1 column 595"},
      {"too large", std::string(kMostSessionBytes + 1, '\n'), "is larger than 32 MiB"},
      {"no format", R"({"model":"m","messages":[]})",
       R"(is not a conversation: it has no "format" of "kwel_rizoduro.session/1")"},
      {"a list", R"([{"role":"user"}])",
       R"(is not a conversation: it has no "format" of "kwel_rizoduro.session/1")"},
      {"another format", R"({"format":"kwel_rizoduro.session/2"})",
       R"(is in the format "kwel_rizoduro.session/2", which this program does not read)"},
      {"a message without a role", head + R"([{"content":"x"}]})",
       R"(is not a conversation: messages[0]: missing key "role")"},
      {"a role that is no string", head + R"([{"role":7}]})",
       "is not a conversation: messages[0].role: expected a string, found an integer"},
      {"no messages", R"({"format":"kwel_rizoduro.session/1","model":"m"})",
       R"(is not a conversation: missing key "messages")"},
  };
}

}  // namespace kwel::cli::test
