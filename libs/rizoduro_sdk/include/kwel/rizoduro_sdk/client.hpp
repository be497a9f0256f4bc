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
using kwel::openrpc::OpenRpcError, kwel::openrpc::OpenRpcTransport, kwel::openrpc::RpcResult;

// One operation per broker method. Each sends exactly one request and hands back the
// transport's error unchanged; callers put words around it. The client must outlive every
// operation it has started.
//
// Each operation reads the reply's result as its record; given json::Value as R instead, it
// hands the result back as the broker sent it.
class RIZoduroAdminAPIClient {
 public:
  explicit RIZoduroAdminAPIClient(OpenRpcTransport transport);

  template <class R = HealthOutput>
  RpcResult<R> health() const {
    return transport_.call<R>("health", HealthInput{});
  }
  template <class R = McpHealthOutput>
  RpcResult<R> mcp_health() const {
    return transport_.call<R>("mcp.health");
  }
  template <class R = MetricsGetOutput>
  RpcResult<R> metrics_get() const {
    return transport_.call<R>("metrics.get");
  }
  template <class R = ModelsListOutput>
  RpcResult<R> models_list() const {
    return transport_.call<R>("models.list");
  }
  template <class R = McpListToolsOutput>
  RpcResult<R> mcp_list_tools() const {
    return transport_.call<R>("mcp.list_tools");
  }
  // The request is written before this returns, so a long conversation is neither copied
  // nor needs to outlive the call expression.
  template <class R = AiChatOutput>
  RpcResult<R> ai_chat(const AiChatInput& input) const {
    return transport_.call<R>("ai.chat", input);
  }

 private:
  OpenRpcTransport transport_;
};

}  // namespace kwel::rizoduro_sdk
