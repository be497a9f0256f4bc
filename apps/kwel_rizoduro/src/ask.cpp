#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "json_output.hpp"
#include "kwel/openrpc/text.hpp"
#include "output.hpp"
#include "progress_line.hpp"
#include "reply.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::AiChatInput;
using kwel::rizoduro_sdk::AiChatOutput;
using kwel::rizoduro_sdk::Message;

// The words joined by spaces, after the text piped in when standard input is no terminal
// (`git diff | kwel_rizoduro ask "review this"`); without words, all of standard input. A
// terminal is read only for want of words, since a person would have to type the rest. No
// words and no text but line breaks leave nothing to ask, which is a misuse.
std::expected<std::string, Error> prompt_of(const Context& context, const AskSettings& settings) {
  const auto& words = settings.prompt;
  std::string joined = join(words, " ");
  if (!words.empty() && context.in.from_terminal()) return joined;

  auto piped = context.in.read_all();
  if (!piped) return piped;
  if (!openrpc::is_utf8(*piped)) {
    return std::unexpected(Error{std::string(read_failed) + ": the prompt is not valid UTF-8"});
  }
  const std::size_t end = piped->find_last_not_of("\r\n");
  const bool nothing_piped = end == std::string::npos;
  if (words.empty()) {
    if (nothing_piped) {
      return std::unexpected(
          Error{.message = "ask needs a prompt: words, or text on standard input", .usage = true});
    }
    return piped;
  }
  if (nothing_piped) return joined;
  piped->erase(end + 1);
  return *piped + "\n\n" + joined;
}

// A whole number of tokens that the reply's "usage" gives under `key`.
std::optional<std::string> token_count(const AiChatOutput& reply, std::string_view key) {
  if (!reply.usage) return std::nullopt;
  const auto found = reply.usage->find(key);
  if (found == reply.usage->end() || !found->second.is_number_integer()) return std::nullopt;
  if (!found->second.is_number_unsigned() && found->second.get<std::int64_t>() < 0) {
    return std::nullopt;
  }
  return found->second.dump();
}

// The cost of the reply: "usage" has it where the provider reports one, else the broker's own
// "x_rizoduro" may.
std::optional<std::string> cost_of(const AiChatOutput& reply) {
  for (const auto* object : {&reply.usage, &reply.x_rizoduro}) {
    if (!*object) continue;
    const auto found = (*object)->find("cost");
    if (found != (*object)->end() && found->second.is_number()) return found->second.dump();
  }
  return std::nullopt;
}

// The line that -u writes after a reply: who answered, the tokens, why it ended and its cost,
// each when the reply says. For instance
// "model gpt-4o-mini via openrouter, 12 prompt + 40 completion tokens, finished: stop,
// cost 0.00012", with what the reply lacks left out.
std::string usage_line(const AiChatOutput& reply, const Output& err) {
  std::vector<std::string> parts;
  std::string who;
  if (reply.model) who = "model " + inert_name(err.screen, *reply.model);
  if (reply.provider)
    who += (who.empty() ? "via " : " via ") + inert_name(err.screen, *reply.provider);
  if (!who.empty()) parts.push_back(std::move(who));
  const auto prompt = token_count(reply, "prompt_tokens");
  const auto completion = token_count(reply, "completion_tokens");
  if (prompt && completion) {
    parts.push_back(*prompt + " prompt + " + *completion + " completion tokens");
  } else if (prompt || completion) {
    parts.push_back(prompt ? *prompt + " prompt tokens" : *completion + " completion tokens");
  }
  if (reply.finish_reason)
    parts.push_back("finished: " + inert_name(err.screen, *reply.finish_reason));
  if (const auto cost = cost_of(reply)) parts.push_back("cost " + *cost);
  if (parts.empty()) return "no usage reported";
  return join(parts, ", ");
}

}  // namespace

// The request is the one a chat turn sends for a first message: the model and that message,
// with the fields given on the command line.
CommandResult ask(const RIZoduroAdminAPIClient& client, const Context& context,
                  const AskSettings& settings) {
  auto prompt = prompt_of(context, settings);
  if (!prompt) co_return std::unexpected(std::move(prompt.error()));
  AiChatInput request = settings.fields;
  request.model = settings.model;
  request.messages.push_back(Message{.content = std::move(*prompt), .role = "user"});

  if (context.globals.json) {
    auto answered =
        co_await awaiting_reply(context.err, request.model, client.ai_chat<Value>(request));
    // The usage line needs the reply as a record; the JSON is printed as received all the same.
    std::optional<AiChatOutput> read;
    if (settings.usage && answered) {
      if (auto reply = openrpc::read_rpc_result<AiChatOutput>(*answered)) read = std::move(*reply);
    }
    auto printed = print_as_received<AiChatOutput>(context.out, std::move(answered));
    if (printed && read) write_line(context.err, usage_line(*read, context.err));
    co_return printed;
  }
  auto reply = co_await awaiting_reply(context.err, request.model, client.ai_chat(request));
  if (!reply) co_return std::unexpected(Error::from(reply.error()));
  show_reply(std::move(*reply), "", context.out, context.err, settings.usage, settings.raw);
  co_return std::expected<void, Error>{};
}

std::string show_reply(AiChatOutput reply, std::string_view lead, const Output& out,
                       const Output& err, bool usage, bool raw) {
  const std::string line = usage ? usage_line(reply, err) : std::string();
  std::string text = std::move(reply.content).value_or("[no response]");
  write_reply(out, lead, text, raw);
  if (usage) write_line(err, line);
  return text;
}

}  // namespace kwel::cli
