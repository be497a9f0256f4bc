#include "kwel/rizoduro_sdk/client.hpp"

#include <utility>

namespace kwel::rizoduro_sdk {

RIZoduroAdminAPIClient::RIZoduroAdminAPIClient(OpenRpcTransport transport)
    : transport_(std::move(transport)) {}

RpcResult<HealthOutput> RIZoduroAdminAPIClient::health() const {
  return transport_.call<HealthOutput>("health", HealthInput{});
}

RpcResult<McpHealthOutput> RIZoduroAdminAPIClient::mcp_health() const {
  return transport_.call<McpHealthOutput>("mcp.health");
}

RpcResult<MetricsGetOutput> RIZoduroAdminAPIClient::metrics_get() const {
  return transport_.call<MetricsGetOutput>("metrics.get");
}

RpcResult<ModelsListOutput> RIZoduroAdminAPIClient::models_list() const {
  return transport_.call<ModelsListOutput>("models.list");
}

RpcResult<McpListToolsOutput> RIZoduroAdminAPIClient::mcp_list_tools() const {
  return transport_.call<McpListToolsOutput>("mcp.list_tools");
}

RpcResult<AiChatOutput> RIZoduroAdminAPIClient::ai_chat(const AiChatInput& input) const {
  return transport_.call<AiChatOutput>("ai.chat", input);
}

}  // namespace kwel::rizoduro_sdk
