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
// terminal is read only for want of words, since a person would have to type the rest.
std::expected<std::string, Error> prompt_of(const Run& run, const AskSettings& settings) {
  const auto& words = settings.prompt;
  std::string joined = join(words, " ");
  if (!words.empty() && run.in.from_terminal()) return joined;

  auto piped = run.in.read_all();
  if (!piped) return piped;
  if (!openrpc::is_utf8(*piped)) {
    return std::unexpected(
        Error{ErrorKind::io, std::string(read_failed) + ": the prompt is not valid UTF-8"});
  }
  if (words.empty()) return piped;
  const std::size_t end = piped->find_last_not_of("\r\n");
  piped->erase(end == std::string::npos ? 0 : end + 1);
  if (piped->empty()) return joined;
  return *piped + "\n\n" + joined;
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
std::string usage_line(const AiChatOutput& reply, std::ostream& err) {
  std::vector<std::string> parts;
  std::string who;
  if (reply.model) who = "model " + inert_name(err, *reply.model);
  if (reply.provider) who += (who.empty() ? "via " : " via ") + inert_name(err, *reply.provider);
  if (!who.empty()) parts.push_back(std::move(who));
  const auto prompt = token_count(reply, "prompt_tokens");
  const auto completion = token_count(reply, "completion_tokens");
  if (prompt && completion) {
    parts.push_back(*prompt + " prompt + " + *completion + " completion tokens");
  } else if (prompt || completion) {
    parts.push_back(prompt ? *prompt + " prompt tokens" : *completion + " completion tokens");
  }
  if (reply.finish_reason) parts.push_back("finished: " + inert_name(err, *reply.finish_reason));
  if (const auto cost = cost_of(reply)) parts.push_back("cost " + *cost);
  if (parts.empty()) return "no usage reported";
  return join(parts, ", ");
}

}  // namespace

// The request is the one a chat turn sends for a first message: the model and that message,
// with the fields given on the command line.
CommandResult ask(const RIZoduroAdminAPIClient& client, const Run& run,
                  const AskSettings& settings) {
  auto prompt = prompt_of(run, settings);
  if (!prompt) co_return std::unexpected(std::move(prompt.error()));
  AiChatInput request = settings.fields;
  request.model = settings.model;
  request.messages.push_back(Message{.content = std::move(*prompt), .role = "user"});

  if (run.globals.json) {
    auto answered =
        co_await awaiting_reply(run.err, request.model, client.ai_chat<RawValue>(request));
    if (!settings.usage) co_return print_as_received<AiChatOutput>(run.out, std::move(answered));
    // The usage line needs the reply as a record; reading it is the check, and the JSON is
    // printed as received all the same.
    if (!answered) co_return std::unexpected(Error::from(answered.error()));
    const auto read = openrpc::read_rpc_result<AiChatOutput>(*answered);
    if (!read) co_return std::unexpected(Error::from(read.error()));
    auto printed = write_json(run.out, answered->text);
    if (printed) write_line(run.err, usage_line(*read, run.err));
    co_return printed;
  }
  auto reply = co_await awaiting_reply(run.err, request.model, client.ai_chat(request));
  if (!reply) co_return std::unexpected(Error::from(reply.error()));
  show_reply(std::move(*reply), "", run.out, run.err, settings.usage, settings.raw);
  co_return std::expected<void, Error>{};
}

std::string show_reply(AiChatOutput reply, std::string_view lead, std::ostream& out,
                       std::ostream& err, bool usage, bool raw) {
  const std::string line = usage ? usage_line(reply, err) : std::string();
  std::string text = std::move(reply.content).value_or("[no response]");
  write_reply(out, lead, text, raw);
  if (usage) write_line(err, line);
  return text;
}

}  // namespace kwel::cli
