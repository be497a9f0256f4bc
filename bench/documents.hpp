// The JSON documents the benchmarks write and read. Python's json module is timed on the
// very same texts, so they are made in one place and can be saved to files.
#pragma once

#include <cstddef>
#include <string>

#include "kwel/rizoduro_sdk/chat_records.hpp"

namespace kwel::bench {

// A conversation of `messages` turns, users and assistants taking turns, each about 1 KB of
// text with the odd escape and non-ASCII character in it.
rizoduro_sdk::AiChatInput chat_history(std::size_t messages);

// The reply envelope of "models.list" listing `models` models.
std::string models_list_reply(std::size_t models);

// The reply envelope of "ai.chat" whose content is about `bytes` long.
std::string chat_reply(std::size_t bytes);

}  // namespace kwel::bench
