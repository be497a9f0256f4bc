#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "conversation.hpp"
#include "extract.hpp"
#include "kwel/openrpc/text.hpp"
#include "output.hpp"
#include "progress_line.hpp"
#include "reply.hpp"
#include "results.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::AiChatInput;
using kwel::rizoduro_sdk::AiChatOutput;
using kwel::rizoduro_sdk::Message;

// What stands for the text of a reply that has none.
constexpr std::string_view kNoResponse = "[no response]";

// The prompt: the blocks of the files given (-f), the text piped in when standard input is no
// terminal (`git diff | kwel_rizoduro ask "review this"`), then the words joined by spaces,
// with blank lines between. Without words, all of standard input goes whole. A terminal is
// read only when there are neither words nor files, since a person would have to type the
// rest. No files, no words and no text but line breaks leave nothing to ask, which is a
// misuse.
std::expected<std::string, Error> prompt_of(const Context& context, const AskSettings& settings) {
  const auto& words = settings.prompt;
  auto blocks = file_blocks(settings.files);
  if (!blocks) return blocks;
  std::vector<std::string> parts;
  if (!blocks->empty()) parts.push_back(std::move(*blocks));
  if (!context.in.from_terminal() || (words.empty() && parts.empty())) {
    auto piped = context.in.read_all();
    if (!piped) return piped;
    if (!openrpc::is_utf8(*piped)) {
      return std::unexpected(Error{std::string(read_failed) + ": the prompt is not valid UTF-8"});
    }
    const std::size_t end = piped->find_last_not_of("\r\n");
    const bool nothing_piped = end == std::string::npos;
    if (nothing_piped && parts.empty() && words.empty()) {
      return std::unexpected(
          Error{.message = "ask needs a prompt: words, or text on standard input", .usage = true});
    }
    if (!words.empty()) piped->erase(nothing_piped ? 0 : end + 1);
    if (!piped->empty()) parts.push_back(std::move(*piped));
  }
  if (!words.empty()) parts.push_back(join(words, " "));
  return join(parts, "\n\n");
}

// A whole number of tokens that the reply's "usage" gives under `key`.
std::optional<std::string> token_count(const AiChatOutput& reply, std::string_view key) {
  if (!reply.usage) return std::nullopt;
  const auto found = openrpc::json::scalar_member(reply.usage->text, key);
  if (!found || !found->is_number_integer()) return std::nullopt;
  if (!found->is_number_unsigned() && found->get<std::int64_t>() < 0) return std::nullopt;
  return found->dump();
}

// The cost of the reply: "usage" has it where the provider reports one, else the broker's own
// "x_rizoduro" may.
std::optional<std::string> cost_of(const AiChatOutput& reply) {
  for (const auto* object : {&reply.usage, &reply.x_rizoduro}) {
    if (!*object) continue;
    const auto found = openrpc::json::scalar_member((*object)->text, "cost");
    if (found && found->is_number()) return found->dump();
  }
  return std::nullopt;
}

// The line that -u writes after a reply: who answered, the tokens, why it ended and its cost,
// each when the reply says. For instance
// "model gpt-4o-mini via openrouter, 12 prompt + 40 completion tokens, finished: stop,
// cost 0.00012", with what the reply lacks left out.
std::string usage_line(const AiChatOutput& reply, const Report& notes) {
  std::vector<std::string> parts;
  std::string who;
  if (reply.model) who = "model " + notes.name(*reply.model);
  if (reply.provider) who += (who.empty() ? "via " : " via ") + notes.name(*reply.provider);
  if (!who.empty()) parts.push_back(std::move(who));
  const auto prompt = token_count(reply, "prompt_tokens");
  const auto completion = token_count(reply, "completion_tokens");
  if (prompt && completion) {
    parts.push_back(*prompt + " prompt + " + *completion + " completion tokens");
  } else if (prompt || completion) {
    parts.push_back(prompt ? *prompt + " prompt tokens" : *completion + " completion tokens");
  }
  if (reply.finish_reason) parts.push_back("finished: " + notes.name(*reply.finish_reason));
  if (const auto cost = cost_of(reply)) parts.push_back("cost " + *cost);
  if (parts.empty()) return "no usage reported";
  return join(parts, ", ");
}

}  // namespace

// The request is the one a chat turn sends: the model, the conversation kept in the session
// file if any, the new message, and the fields given on the command line. A failed turn is
// kept too, its message left unanswered.
CommandResult ask(const RIZoduroAdminAPIClient& client, const Context& context,
                  const AskSettings& settings) {
  if (settings.extract && context.globals.json) {
    co_return std::unexpected(
        Error{.message = "--extract prints the code of the reply and --json all of it; give one "
                         "of them",
              .usage = true});
  }
  auto prompt = prompt_of(context, settings);
  if (!prompt) co_return std::unexpected(std::move(prompt.error()));
  auto conversation = start_conversation(settings.model, settings.fields, settings.session);
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  AiChatInput& request = conversation->request;
  request.messages.push_back(Message{.content = std::move(*prompt), .role = "user"});
  const auto answered_with = [&request](std::string text) {
    request.messages.push_back(Message{.content = std::move(text), .role = "assistant"});
  };

  // The reply as its text says, or its first code block with -x.
  const auto write_answer = [&settings](const Report& report,
                                        const AiChatOutput& reply) -> std::expected<void, Error> {
    const std::string_view text = reply.content ? std::string_view(*reply.content) : kNoResponse;
    if (!settings.extract) {
      report.reply(text, settings.raw);
      return {};
    }
    auto code = first_code_block(text);
    if (!code) return std::unexpected(std::move(code.error()));
    if (!*code) return std::unexpected(Error{"The reply has no fenced code block"});
    report.code(**code);
    return {};
  };
  const auto received =
      co_await awaiting_reply(context.err, request.model, client.ai_chat<RawValue>(request));
  Results results(context);
  if (!settings.usage && !conversation->file) {
    co_return results.show<AiChatOutput>(received, write_answer);
  }
  // The usage line and the session need the reply as a record, whatever the form; reading it
  // is its check. A failed turn is kept, its message left unanswered; the turn's error is the
  // one reported, and should keeping fail too, FILE still holds the conversation as it was.
  auto reply = received ? openrpc::read_rpc_result<AiChatOutput>(*received)
                        : std::unexpected(received.error());
  if (!reply) {
    static_cast<void>(conversation->keep());
    co_return std::unexpected(Error::from(reply.error()));
  }
  auto shown = results.show(*received, *reply, write_answer);
  if (settings.usage) {
    const Report notes(context.err);
    notes.line(usage_line(*reply, notes));
  }
  answered_with(std::move(reply->content).value_or(std::string(kNoResponse)));
  auto kept = conversation->keep();
  co_return shown ? kept : shown;
}

std::string show_reply(AiChatOutput reply, std::string_view lead, const Output& out,
                       const Output& err, bool usage, bool raw) {
  const Report notes(err);
  const std::string line = usage ? usage_line(reply, notes) : std::string();
  std::string text = std::move(reply.content).value_or(std::string(kNoResponse));
  write_reply(out, lead, text, raw);
  if (usage) notes.line(line);
  return text;
}

}  // namespace kwel::cli
