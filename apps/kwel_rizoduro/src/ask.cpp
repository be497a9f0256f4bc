#include <string>
#include <utility>

#include "commands.hpp"
#include "json_output.hpp"
#include "kwel/openrpc/text.hpp"
#include "reply.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::AiChatInput;
using kwel::rizoduro_sdk::AiChatOutput;
using kwel::rizoduro_sdk::Message;

std::expected<std::string, Error> prompt_of(const Run& run, const AskSettings& settings) {
  const auto& words = settings.prompt;
  if (words.empty()) {
    auto all = run.in.read_all();
    if (all && !openrpc::is_utf8(*all)) {
      return std::unexpected(
          Error{ErrorKind::io, std::string(read_failed) + ": the prompt is not valid UTF-8"});
    }
    return all;
  }
  std::string prompt = words.front();
  for (std::size_t i = 1; i < words.size(); ++i) prompt += " " + words[i];
  return prompt;
}

}  // namespace

// The request is the one a chat turn sends for a first message: the model and that message.
CommandResult ask(const RIZoduroAdminAPIClient& client, const Run& run,
                  const AskSettings& settings) {
  auto prompt = prompt_of(run, settings);
  if (!prompt) co_return std::unexpected(std::move(prompt.error()));
  AiChatInput request{.model = settings.model};
  request.messages.push_back(Message{.content = std::move(*prompt), .role = "user"});

  if (run.globals.json) {
    auto answered = co_await client.ai_chat<Value>(request);
    co_return print_as_received<AiChatOutput>(run.out, std::move(answered));
  }
  auto reply = co_await client.ai_chat(request);
  if (!reply) co_return std::unexpected(Error::from(reply.error()));
  write_reply(run.out, "", reply_text(std::move(*reply)), settings.raw);
  co_return std::expected<void, Error>{};
}

std::string reply_text(AiChatOutput reply) {
  return std::move(reply.content).value_or("[no response]");
}

}  // namespace kwel::cli
