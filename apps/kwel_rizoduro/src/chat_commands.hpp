// The chat for a person at a terminal. There a line whose first word is "/" and letters only
// ("/model", "/help") is a command to the chat: it is never sent, and never kept among the
// lines to call back. Each command is one row of a table, from which both /help and the line
// editor's completion are made. Piped lines are all messages, whatever they start with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kwel/rizoduro_sdk/client.hpp"
#include "terminal.hpp"

namespace kwel::cli {

// `text` without the Unicode white space at its ends. `text` is valid UTF-8.
std::string_view trim(std::string_view text);

// One chat session: what each turn sends, and all that its commands change.
struct Chat {
  const rizoduro_sdk::RIZoduroAdminAPIClient& client;
  Output out;
  Output err;
  // The model, the fields sent with every turn, and the conversation: its messages.
  rizoduro_sdk::AiChatInput& request;
  bool usage = false;                 // a usage line after each reply
  std::vector<std::string> attached;  // the blocks of the files for the next message
  std::optional<std::vector<std::string>> model_ids;  // the broker's, once asked for
};

// Whether the trimmed line `text` is a command: its first word is "/" followed by letters.
bool is_command(std::string_view text);

// Runs the command `text` (is_command holds), which answers with one line or more on the
// chat's streams. Gives the message that it made, to be sent at once (/edit), or nothing.
std::optional<std::string> run_command(Chat& chat, std::string_view text);

// The Tab key's words for the line before the cursor: command words, and after /model the
// broker's model names.
std::vector<std::string> complete(Chat& chat, std::string_view before_cursor);

// The user's message of the next turn: the attached files' blocks, then `text`, a blank line
// between each two. The attachments go with this message only.
std::string next_message(Chat& chat, std::string_view text);

}  // namespace kwel::cli
