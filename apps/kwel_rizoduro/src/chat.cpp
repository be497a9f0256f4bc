#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "chat_commands.hpp"
#include "commands.hpp"
#include "conversation.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/text.hpp"
#include "line_reader.hpp"
#include "output.hpp"
#include "progress_line.hpp"
#include "reply.hpp"
#include "user_file.hpp"

namespace kwel::cli {

using kwel::rizoduro_sdk::Message;

CommandResult run_chat(const RIZoduroAdminAPIClient& client, ChatSettings settings, LineReader& in,
                       Output out, Output err) {
  // Files and the session file are refused before anything is sent.
  auto attached = file_blocks(settings.files);
  if (!attached) co_return std::unexpected(std::move(attached.error()));
  auto conversation =
      start_conversation(settings.model, std::move(settings.fields), settings.session);
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  const auto health = co_await client.health();
  if (!health) co_return std::unexpected(Error::from(health.error()));
  write_line(out, "AI Broker CLI — Interactive Chat (server: " +
                      inert_name(out.screen, health->status.value_or("unknown")) + ")");
  write_line(out, "Model: " + conversation->request.model);
  write_line(out, "Type 'quit' or 'exit' to end, or press Ctrl-C.");
  write_line(out, "---");
  if (const std::size_t held = conversation->continued; held > 0) {
    write_line(out, "Continuing " + std::to_string(held) + (held == 1 ? " message" : " messages") +
                        " from " + inert_name(out.screen, shown_path(*settings.session)));
  }

  // The request lives for the whole session and its messages are the history, so each turn
  // sends the conversation without copying it.
  Chat chat{.client = client,
            .out = out,
            .err = err,
            .request = conversation->request,
            .usage = settings.usage};
  // The files of the command line go with the first message.
  if (!attached->empty()) chat.attached.push_back(std::move(*attached));
  if (in.edits_lines()) {
    in.complete_with([&chat](std::string_view before) { return complete(chat, before); });
  }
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
    std::string typed(text);
    if (in.edits_lines() && is_command(text)) {
      auto composed = run_command(chat, text);
      if (!composed) continue;
      typed = std::move(*composed);
    }
    in.remember(typed);
    chat.request.messages.push_back(Message{.content = next_message(chat, typed), .role = "user"});
    auto reply = co_await awaiting_reply(err, chat.request.model, client.ai_chat(chat.request));
    if (!reply) {
      // The user's message stays in the history, so the next turn carries it too.
      write_line(err, "\nError: " + inert_name(err.screen, reply.error().display()));
    } else {
      auto content =
          show_reply(std::move(*reply), "\nAssistant: ", out, err, chat.usage, settings.raw);
      chat.request.messages.push_back(Message{.content = std::move(content), .role = "assistant"});
    }
    if (auto kept = conversation->keep(); !kept) co_return kept;
  }
}

CommandResult chat(const RIZoduroAdminAPIClient& client, const Context& context,
                   const ChatSettings& settings) {
  return run_chat(client, settings, context.in, context.out, context.err);
}

}  // namespace kwel::cli
