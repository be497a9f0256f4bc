/*
 * Builds the benchmark inputs in memory: a chat history as a record, and two replies as finished
 * JSON text. Generated prose fills the message contents; for the replies, the serialized record is
 * then wrapped in a JSON-RPC envelope. Equal arguments give equal documents, because the words
 * come from a generator seeded by the caller, with no clock or shared state.
 */
#include "documents.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "kwel/rizoduro_sdk/status_records.hpp"

namespace kwel::bench {
namespace {

using rizoduro_sdk::AiChatInput;
using rizoduro_sdk::Backend;
using rizoduro_sdk::Message;
using rizoduro_sdk::ModelInfo;
using rizoduro_sdk::ModelsListOutput;

// Prose of a chat: mostly plain words, now and then a quote, a line break or a character
// outside ASCII, so the writers have something to escape and the readers to validate.
std::string prose(std::size_t bytes, std::uint32_t seed) {
  static constexpr std::array<std::string_view, 16> kWords{
      "the",        "model", "answers", "with",   "a",           "short", "note",  "about",
      "\"quoted\"", "café",  "routing", "tokens", "line\nbreak", "and",   "costs", "—"};
  std::string text;
  // The spare bytes cover the overshoot: from bytes - 1, the last pass adds a space and at most
  // the ten bytes of the line-break entry, ending at bytes + 10.
  text.reserve(bytes + 16);
  std::uint32_t state = seed * 2654435761u + 1;
  while (text.size() < bytes) {
    state = state * 1664525u + 1013904223u;
    if (!text.empty()) text.push_back(' ');
    // The upper half picks the word because the low bits of such a generator repeat after few
    // steps. Seed 0 gives state 1, then 1015568748, whose upper half 15496 modulo 16 selects entry
    // 8, the quoted word.
    text += kWords[(state >> 16) % kWords.size()];
  }
  return text;
}

// The result is pasted in unescaped, so it must already be valid JSON.
std::string envelope(const std::string& result, int id) {
  return R"({"jsonrpc":"2.0","result":)" + result + R"(,"id":)" + std::to_string(id) + "}";
}

}  // namespace

AiChatInput chat_history(std::size_t messages) {
  AiChatInput input{.model = "auto"};
  input.messages.reserve(messages);
  for (std::size_t i = 0; i < messages; ++i) {
    // Seeding with the index makes the turns differ, yet keeps turn 0 the same for every history
    // length.
    input.messages.push_back(Message{.content = prose(1000, static_cast<std::uint32_t>(i)),
                                     .role = i % 2 == 0 ? "user" : "assistant"});
  }
  return input;
}

std::string models_list_reply(std::size_t models) {
  // The list must hold an empty vector from the start, since the lines below dereference it.
  ModelsListOutput list{.models = std::vector<ModelInfo>{}};
  list.models->reserve(models);
  for (std::size_t i = 0; i < models; ++i) {
    const std::string id = "model-" + std::to_string(i);
    list.models->push_back(
        ModelInfo{.backends = std::vector<Backend>{Backend{.input_cost = 0.15,
                                                           .model_id = id,
                                                           .output_cost = 0.6,
                                                           .priority = 1,
                                                           .provider = "openai"},
                                                   Backend{.input_cost = 0.2,
                                                           .model_id = id + "-eu",
                                                           .output_cost = 0.8,
                                                           .priority = 2,
                                                           .provider = "azure"}},
                  .capabilities = std::vector<std::string>{"chat", "tools", "vision"},
                  .context_window = 128000,
                  .display_name = "Model " + std::to_string(i),
                  .id = id,
                  .tier = i % 3 == 0 ? "premium" : "standard"});
  }
  return envelope(*openrpc::json::to_json(list), 1);
}

// The size counts content before escaping, so the JSON text comes out longer.
std::string chat_reply(std::size_t bytes) {
  rizoduro_sdk::AiChatOutput reply{.content = prose(bytes, 7),
                                   .finish_reason = "stop",
                                   .id = "chatcmpl-1",
                                   .model = "m",
                                   .provider = "p"};
  return envelope(*openrpc::json::to_json(reply), 2);
}

}  // namespace kwel::bench
