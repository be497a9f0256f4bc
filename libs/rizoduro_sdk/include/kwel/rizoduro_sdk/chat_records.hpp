// Records of "ai.chat". The keys follow the OpenAI-compatible chat completion the broker
// serves; this library carries every field as given and gives none a meaning of its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
BOOST_DESCRIBE_STRUCT(Message, (), (content, name, role, tool_call_id, tool_calls))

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
BOOST_DESCRIBE_STRUCT(AiChatInput, (),
                      (model, messages, max_tokens, temperature, system, top_p, top_k,
                       frequency_penalty, presence_penalty, stop, n, user, tools, tool_choice, seed,
                       logit_bias, logprobs, top_logprobs, min_p, top_a, repetition_penalty,
                       parallel_tool_calls, prediction, verbosity, response_format, provider,
                       reasoning, transforms, route, models, usage, stream_options))

// The broker's answer; "content" is the reply text. What the broker adds around it in
// "choices", "usage" and "x_rizoduro" is kept as received, as text, and looked into by key
// (json::scalar_member) where something needs a value of it.
struct AiChatOutput {
  std::optional<std::vector<json::RawObject>> choices;
  std::optional<std::string> content;
  std::optional<std::int64_t> created;
  std::optional<std::string> finish_reason;
  std::optional<std::string> id;
  std::optional<std::string> model;
  std::optional<std::string> object;
  std::optional<std::string> provider;
  std::optional<std::string> system_fingerprint;
  std::optional<json::RawObject> usage;
  std::optional<json::RawObject> x_rizoduro;
};
BOOST_DESCRIBE_STRUCT(AiChatOutput, (),
                      (choices, content, created, finish_reason, id, model, object, provider,
                       system_fingerprint, usage, x_rizoduro))

}  // namespace kwel::rizoduro_sdk
