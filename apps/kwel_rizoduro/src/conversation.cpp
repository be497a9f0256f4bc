/*
 * Builds the request that ask and chat send, merging the command line with what a session file
 * held. The opened file then travels inside the Conversation, which lets keep write the grown
 * history back to it. Without a session file, keep succeeds and does nothing.
 */
#include "conversation.hpp"

#include <utility>

#include "prompt_files.hpp"

namespace kwel::cli {

std::expected<void, Error> Conversation::keep() {
  if (!file) return {};
  return file->save(Session{request.model, request.system, request.messages});
}

std::expected<Conversation, Error> start_conversation(const std::optional<std::string>& model,
                                                      rizoduro_sdk::AiChatInput fields,
                                                      const std::optional<std::string>& session) {
  Conversation conversation{.request = std::move(fields)};
  auto& request = conversation.request;
  request.model = model.value_or(std::string(kDefaultModel));
  if (!session) return conversation;
  auto file = SessionFile::open(*session);
  if (!file) return std::unexpected(std::move(file.error()));
  // held refers into file, so its parts must be moved out before file itself is moved below.
  if (auto& held = file->held()) {
    if (!model) request.model = std::move(held->model);
    if (!request.system) request.system = std::move(held->system);
    request.messages = std::move(held->messages);
    // Counts only the restored history: four held messages give 4, whatever is appended
    // afterwards.
    conversation.continued = request.messages.size();
  }
  conversation.file = std::move(*file);
  return conversation;
}

std::expected<std::string, Error> file_blocks(const std::vector<std::string>& paths) {
  std::string blocks;
  for (const auto& path : paths) {
    auto block = file_block(path);
    if (!block) return std::unexpected(std::move(block.error()));
    if (!blocks.empty()) blocks += "\n\n";
    blocks += *block;
  }
  return blocks;
}

}  // namespace kwel::cli
