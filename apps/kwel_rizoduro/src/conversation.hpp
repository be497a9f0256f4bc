// The conversation of a run of ask or chat: the request that its turns send, begun from the
// command line and, with --session FILE, from the conversation that FILE keeps.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "kwel/rizoduro_sdk/chat_records.hpp"
#include "session_file.hpp"

namespace kwel::cli {

// The model asked when the command line names none and no session file keeps one.
inline constexpr std::string_view kDefaultModel = "auto";

struct Conversation {
  rizoduro_sdk::AiChatInput request;  // its messages are the history
  std::optional<SessionFile> file;
  std::size_t continued = 0;  // how many messages FILE held

  // Writes the request's model, system prompt and messages to FILE, when there is one.
  std::expected<void, Error> keep();
};

// The request holds `fields`, and the model `model` when given, else FILE's, else
// kDefaultModel; the system prompt of `fields` when given, else FILE's; FILE's messages.
std::expected<Conversation, Error> start_conversation(const std::optional<std::string>& model,
                                                      rizoduro_sdk::AiChatInput fields,
                                                      const std::optional<std::string>& session);

// The blocks of the files at `paths` (-f), in that order with a blank line between them; empty
// for none.
std::expected<std::string, Error> file_blocks(const std::vector<std::string>& paths);

}  // namespace kwel::cli
