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

// One operation per supervisor method. Each sends exactly one request and hands back the
// transport's error unchanged; callers put words around it. The client must outlive every
// operation it has started.
class KwelProcRPCAPIClient {
 public:
  explicit KwelProcRPCAPIClient(OpenRpcTransport transport);

  // Fails, and makes no client, when nothing accepts a connection on the path.
  static RpcResult<KwelProcRPCAPIClient> connect_socket(
      std::string path, kwel::openrpc::TransportOptions options = {});

  RpcResult<ActionSetOutput> action_set(const ActionSetInput& input) const;
  RpcResult<SecretGetOutput> secret_get(const SecretGetInput& input) const;
  RpcResult<ServiceSetOutput> service_set(const ServiceSetInput& input) const;
  RpcResult<ServiceStopOutput> service_stop(const ServiceStopInput& input) const;
  // Given json::Value as R, hands back the result as the supervisor sent it.
  template <class R = ServiceStatusOutput>
  RpcResult<R> service_status(const ServiceStatusInput& input) const {
    return transport_.call<R>("service.status", input);
  }
  RpcResult<ServiceRestartOutput> service_restart(const ServiceRestartInput& input) const;

 private:
  OpenRpcTransport transport_;
};

}  // namespace kwel::proc_sdk
