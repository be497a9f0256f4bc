// Records of "ai.chat". The keys follow the OpenAI-compatible chat completion the broker
// serves; this library carries every field as given and gives none a meaning of its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kwel/openrpc/json_record.hpp"

namespace kwel::rizoduro_sdk {

namespace json = kwel::openrpc::json;

// One turn of a conversation.
struct Message {
  std::optional<json::Value> content;  // usually the turn's text as a JSON string
  std::optional<std::string> name;
  std::string role;
  std::optional<std::string> tool_call_id;
  std::optional<std::vector<json::Object>> tool_calls;
};
constexpr auto record_fields(std::type_identity<Message>) {
  using R = Message;
  return std::tuple{json::field("content", &R::content), json::field("name", &R::name),
                    json::field("role", &R::role), json::field("tool_call_id", &R::tool_call_id),
                    json::field("tool_calls", &R::tool_calls)};
}

// The request of one chat completion: the model and the whole conversation so far.
struct AiChatInput {
  std::string model;
  std::vector<Message> messages;
  std::optional<std::int64_t> max_tokens;
  std::optional<double> temperature;
  std::optional<std::string> system;
  std::optional<double> top_p;
  std::optional<std::int64_t> top_k;
  std::optional<double> frequency_penalty;
  std::optional<double> presence_penalty;
  std::optional<json::Value> stop;
  std::optional<std::int64_t> n;
  std::optional<std::string> user;
  std::optional<std::vector<json::Object>> tools;
  std::optional<json::Value> tool_choice;
  std::optional<std::int64_t> seed;
  std::optional<std::map<std::string, double>> logit_bias;
  std::optional<bool> logprobs;
  std::optional<std::int64_t> top_logprobs;
  std::optional<double> min_p;
  std::optional<double> top_a;
  std::optional<double> repetition_penalty;
  std::optional<bool> parallel_tool_calls;
  std::optional<json::Object> prediction;
  std::optional<std::string> verbosity;
  std::optional<json::Object> response_format;
  std::optional<json::Object> provider;
  std::optional<json::Object> reasoning;
  std::optional<std::vector<std::string>> transforms;
  std::optional<std::string> route;
  std::optional<std::vector<std::string>> models;
  std::optional<json::Object> usage;
  std::optional<json::Object> stream_options;
};
constexpr auto record_fields(std::type_identity<AiChatInput>) {
  using R = AiChatInput;
  return std::tuple{json::field("model", &R::model),
                    json::field("messages", &R::messages),
                    json::field("max_tokens", &R::max_tokens),
                    json::field("temperature", &R::temperature),
                    json::field("system", &R::system),
                    json::field("top_p", &R::top_p),
                    json::field("top_k", &R::top_k),
                    json::field("frequency_penalty", &R::frequency_penalty),
                    json::field("presence_penalty", &R::presence_penalty),
                    json::field("stop", &R::stop),
                    json::field("n", &R::n),
                    json::field("user", &R::user),
                    json::field("tools", &R::tools),
                    json::field("tool_choice", &R::tool_choice),
                    json::field("seed", &R::seed),
                    json::field("logit_bias", &R::logit_bias),
                    json::field("logprobs", &R::logprobs),
                    json::field("top_logprobs", &R::top_logprobs),
                    json::field("min_p", &R::min_p),
                    json::field("top_a", &R::top_a),
                    json::field("repetition_penalty", &R::repetition_penalty),
                    json::field("parallel_tool_calls", &R::parallel_tool_calls),
                    json::field("prediction", &R::prediction),
                    json::field("verbosity", &R::verbosity),
                    json::field("response_format", &R::response_format),
                    json::field("provider", &R::provider),
                    json::field("reasoning", &R::reasoning),
                    json::field("transforms", &R::transforms),
                    json::field("route", &R::route),
                    json::field("models", &R::models),
                    json::field("usage", &R::usage),
                    json::field("stream_options", &R::stream_options)};
}

// The broker's answer; "content" is the reply text.
struct AiChatOutput {
  std::optional<std::vector<json::Object>> choices;
  std::optional<std::string> content;
  std::optional<std::int64_t> created;
  std::optional<std::string> finish_reason;
  std::optional<std::string> id;
  std::optional<std::string> model;
  std::optional<std::string> object;
  std::optional<std::string> provider;
  std::optional<std::string> system_fingerprint;
  std::optional<json::Object> usage;
  std::optional<json::Object> x_rizoduro;
};
constexpr auto record_fields(std::type_identity<AiChatOutput>) {
  using R = AiChatOutput;
  return std::tuple{json::field("choices", &R::choices),
                    json::field("content", &R::content),
                    json::field("created", &R::created),
                    json::field("finish_reason", &R::finish_reason),
                    json::field("id", &R::id),
                    json::field("model", &R::model),
                    json::field("object", &R::object),
                    json::field("provider", &R::provider),
                    json::field("system_fingerprint", &R::system_fingerprint),
                    json::field("usage", &R::usage),
                    json::field("x_rizoduro", &R::x_rizoduro)};
}

}  // namespace kwel::rizoduro_sdk
