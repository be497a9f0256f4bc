// Records of the broker's status and listing methods. The broker may leave out or null any
// key, so every field is optional and callers choose what to show for an absent one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kwel/openrpc/json_record.hpp"

namespace kwel::rizoduro_sdk {

namespace json = kwel::openrpc::json;

// The params of "health" (and of every other method that takes none): written as {}.
using HealthInput = json::Empty;

struct HealthOutput {
  std::optional<std::string> status;
};
constexpr auto record_fields(std::type_identity<HealthOutput>) {
  return std::tuple{json::field("status", &HealthOutput::status)};
}

struct McpHealthOutput {
  std::optional<std::int64_t> server_count;
  std::optional<std::string> status;
  std::optional<std::int64_t> tool_count;
};
constexpr auto record_fields(std::type_identity<McpHealthOutput>) {
  using R = McpHealthOutput;
  return std::tuple{json::field("server_count", &R::server_count),
                    json::field("status", &R::status), json::field("tool_count", &R::tool_count)};
}

struct MetricsGetOutput {
  std::optional<std::int64_t> errors_total;
  std::optional<std::int64_t> requests_total;
  std::optional<std::int64_t> unique_ips;
};
constexpr auto record_fields(std::type_identity<MetricsGetOutput>) {
  using R = MetricsGetOutput;
  return std::tuple{json::field("errors_total", &R::errors_total),
                    json::field("requests_total", &R::requests_total),
                    json::field("unique_ips", &R::unique_ips)};
}

// One way the broker can serve a model.
struct Backend {
  std::optional<double> input_cost;
  std::optional<std::string> model_id;
  std::optional<double> output_cost;
  std::optional<std::int64_t> priority;
  std::optional<std::string> provider;
};
constexpr auto record_fields(std::type_identity<Backend>) {
  using R = Backend;
  return std::tuple{json::field("input_cost", &R::input_cost),
                    json::field("model_id", &R::model_id),
                    json::field("output_cost", &R::output_cost),
                    json::field("priority", &R::priority), json::field("provider", &R::provider)};
}

struct ModelInfo {
  std::optional<std::vector<Backend>> backends;
  std::optional<std::vector<std::string>> capabilities;
  std::optional<std::int64_t> context_window;
  std::optional<std::string> display_name;
  std::optional<std::string> id;
  std::optional<std::string> tier;
};
constexpr auto record_fields(std::type_identity<ModelInfo>) {
  using R = ModelInfo;
  return std::tuple{json::field("backends", &R::backends),
                    json::field("capabilities", &R::capabilities),
                    json::field("context_window", &R::context_window),
                    json::field("display_name", &R::display_name),
                    json::field("id", &R::id),
                    json::field("tier", &R::tier)};
}

struct ModelsListOutput {
  std::optional<std::vector<ModelInfo>> models;
};
constexpr auto record_fields(std::type_identity<ModelsListOutput>) {
  return std::tuple{json::field("models", &ModelsListOutput::models)};
}

// Tool descriptions have no fixed shape: each is kept as the JSON the broker sent.
struct McpListToolsOutput {
  std::optional<std::int64_t> count;
  std::optional<std::vector<json::Value>> tools;
};
constexpr auto record_fields(std::type_identity<McpListToolsOutput>) {
  using R = McpListToolsOutput;
  return std::tuple{json::field("count", &R::count), json::field("tools", &R::tools)};
}

}  // namespace kwel::rizoduro_sdk
