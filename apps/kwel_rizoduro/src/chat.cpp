#include <utf8/unchecked.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/text.hpp"
#include "line_reader.hpp"
#include "output.hpp"
#include "progress_line.hpp"
#include "reply.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::AiChatInput;
using kwel::rizoduro_sdk::Message;

// The Unicode White_Space property.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` is valid UTF-8, so stepping over its characters cannot fail.
std::string_view trim(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end) {
    const char* next = begin;
    if (!is_white_space(utf8::unchecked::next(next))) break;
    begin = next;
  }
  while (end != begin) {
    const char* prior = end;
    if (!is_white_space(utf8::unchecked::prior(prior))) break;
    end = prior;
  }
  return {begin, end};
}

}  // namespace

CommandResult run_chat(const RIZoduroAdminAPIClient& client, ChatSettings settings, LineReader& in,
                       Output out, Output err) {
  const auto health = co_await client.health();
  if (!health) co_return std::unexpected(Error::from(health.error()));
  write_line(out, "AI Broker CLI — Interactive Chat (server: " +
                      inert_name(out.screen, health->status.value_or("unknown")) + ")");
  write_line(out, "Model: " + settings.model);
  write_line(out, "Type 'quit' or 'exit' to end, or press Ctrl-C.");
  write_line(out, "---");

  // The request lives for the whole session and its messages are the history, so each turn
  // sends the conversation without copying it.
  AiChatInput request = std::move(settings.fields);
  request.model = std::move(settings.model);
  while (true) {
    auto line = in.read_line("\nYou: ");
    if (!line) co_return std::unexpected(std::move(line.error()));
    if (!*line) {
      // End of input ends the session as "quit" does; the line break closes the open prompt.
      write_line(out, "\nGoodbye!");
      co_return std::expected<void, Error>{};
    }
    if (!openrpc::is_utf8(**line)) {
      co_return std::unexpected(Error{std::string(read_failed) + ": the line is not valid UTF-8"});
    }
    const auto text = trim(**line);
    if (text.empty()) continue;
    if (text == "quit" || text == "exit") {
      write_line(out, "Goodbye!");
      co_return std::expected<void, Error>{};
    }
    request.messages.push_back(Message{.content = std::string(text), .role = "user"});
    auto reply = co_await awaiting_reply(err, request.model, client.ai_chat(request));
    if (!reply) {
      // The user's message stays in the history, so the next turn carries it too.
      write_line(err, "\nError: " + inert_name(err.screen, reply.error().display()));
      continue;
    }
    auto content =
        show_reply(std::move(*reply), "\nAssistant: ", out, err, settings.usage, settings.raw);
    request.messages.push_back(Message{.content = std::move(content), .role = "assistant"});
  }
}

CommandResult chat(const RIZoduroAdminAPIClient& client, const Context& context,
                   const ChatSettings& settings) {
  return run_chat(client, settings, context.in, context.out, context.err);
}

}  // namespace kwel::cli
