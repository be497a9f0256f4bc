// The typed client of the AI broker's JSON-RPC API.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>

#include "kwel/openrpc/error.hpp"
#include "kwel/openrpc/transport.hpp"
#include "kwel/rizoduro_sdk/chat_records.hpp"
#include "kwel/rizoduro_sdk/status_records.hpp"

namespace kwel::rizoduro_sdk {

namespace asio = boost::asio;
using kwel::openrpc::OpenRpcError;
using kwel::openrpc::OpenRpcTransport;

template <class T>
using RpcResult = asio::awaitable<std::expected<T, OpenRpcError>>;

// One operation per broker method. Each sends exactly one request and hands back the
// transport's error unchanged; callers put words around it. The client must outlive every
// operation it has started.
class RIZoduroAdminAPIClient {
 public:
  explicit RIZoduroAdminAPIClient(OpenRpcTransport transport);

  RpcResult<HealthOutput> health() const;
  RpcResult<McpHealthOutput> mcp_health() const;
  RpcResult<MetricsGetOutput> metrics_get() const;
  RpcResult<ModelsListOutput> models_list() const;
  RpcResult<McpListToolsOutput> mcp_list_tools() const;
  // The request is written before this returns, so a long conversation is neither copied
  // nor needs to outlive the call expression.
  RpcResult<AiChatOutput> ai_chat(const AiChatInput& input) const;

 private:
  OpenRpcTransport transport_;
};

}  // namespace kwel::rizoduro_sdk
