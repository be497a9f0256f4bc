// The typed client of the process supervisor's JSON-RPC API.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "kwel/openrpc/error.hpp"
#include "kwel/openrpc/transport.hpp"
#include "kwel/proc_sdk/records.hpp"

namespace kwel::proc_sdk {

namespace asio = boost::asio;
using kwel::openrpc::OpenRpcError, kwel::openrpc::OpenRpcTransport, kwel::openrpc::RpcResult;

using kwel::openrpc::CallTimeLimit;

// One operation per supervisor method. Each sends exactly one request and hands back the
// transport's error unchanged; callers put words around it. `limit` bounds that one request
// when it is shorter than the transport's own. The client must outlive every operation it has
// started.
class KwelProcRPCAPIClient {
 public:
  explicit KwelProcRPCAPIClient(OpenRpcTransport transport);

  // Fails, and makes no client, when nothing accepts a connection on the path.
  static RpcResult<KwelProcRPCAPIClient> connect_socket(
      std::string path, kwel::openrpc::TransportOptions options = {});

  RpcResult<ActionSetOutput> action_set(const ActionSetInput& input,
                                        CallTimeLimit limit = std::nullopt) const;
  RpcResult<SecretGetOutput> secret_get(const SecretGetInput& input,
                                        CallTimeLimit limit = std::nullopt) const;
  RpcResult<ServiceSetOutput> service_set(const ServiceSetInput& input,
                                          CallTimeLimit limit = std::nullopt) const;
  RpcResult<ServiceStopOutput> service_stop(const ServiceStopInput& input,
                                            CallTimeLimit limit = std::nullopt) const;
  // Given json::Value as R, hands back the result as the supervisor sent it.
  template <class R = ServiceStatusOutput>
  RpcResult<R> service_status(const ServiceStatusInput& input,
                              CallTimeLimit limit = std::nullopt) const {
    return transport_.call<R>("service.status", input, limit);
  }
  RpcResult<ServiceRestartOutput> service_restart(const ServiceRestartInput& input,
                                                  CallTimeLimit limit = std::nullopt) const;

 private:
  OpenRpcTransport transport_;
};

}  // namespace kwel::proc_sdk
