// Records of the broker's status and listing methods. The broker may leave out or null any
// key, so every field is optional and callers choose what to show for an absent one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kwel/openrpc/json_record.hpp"

namespace kwel::rizoduro_sdk {

namespace json = kwel::openrpc::json;

// The params of "health" (and of every other method that takes none): written as {}.
using HealthInput = json::Empty;

struct HealthOutput {
  std::optional<std::string> status;
};
BOOST_DESCRIBE_STRUCT(HealthOutput, (), (status))

struct McpHealthOutput {
  std::optional<std::int64_t> server_count;
  std::optional<std::string> status;
  std::optional<std::int64_t> tool_count;
};
BOOST_DESCRIBE_STRUCT(McpHealthOutput, (), (server_count, status, tool_count))

struct MetricsGetOutput {
  std::optional<std::int64_t> errors_total;
  std::optional<std::int64_t> requests_total;
  std::optional<std::int64_t> unique_ips;
};
BOOST_DESCRIBE_STRUCT(MetricsGetOutput, (), (errors_total, requests_total, unique_ips))

// One way the broker can serve a model.
struct Backend {
  std::optional<double> input_cost;
  std::optional<std::string> model_id;
  std::optional<double> output_cost;
  std::optional<std::int64_t> priority;
  std::optional<std::string> provider;
};
BOOST_DESCRIBE_STRUCT(Backend, (), (input_cost, model_id, output_cost, priority, provider))

struct ModelInfo {
  std::optional<std::vector<Backend>> backends;
  std::optional<std::vector<std::string>> capabilities;
  std::optional<std::int64_t> context_window;
  std::optional<std::string> display_name;
  std::optional<std::string> id;
  std::optional<std::string> tier;
};
BOOST_DESCRIBE_STRUCT(ModelInfo, (),
                      (backends, capabilities, context_window, display_name, id, tier))

struct ModelsListOutput {
  std::optional<std::vector<ModelInfo>> models;
};
BOOST_DESCRIBE_STRUCT(ModelsListOutput, (), (models))

// Tool descriptions have no fixed shape: each is kept as the JSON text the broker sent, and
// looked into by key (json::scalar_member).
struct McpListToolsOutput {
  std::optional<std::int64_t> count;
  std::optional<std::vector<json::RawValue>> tools;
};
BOOST_DESCRIBE_STRUCT(McpListToolsOutput, (), (count, tools))

}  // namespace kwel::rizoduro_sdk
