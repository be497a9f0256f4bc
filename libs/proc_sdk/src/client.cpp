/*
 * Gives the supervisor's methods typed calls over one transport. Each call pairs a wire method
 * name with its input and output records and passes the time limit on unchanged; encoding, waiting
 * and errors are left to the transport.
 */
#include "kwel/proc_sdk/client.hpp"

#include <utility>

namespace kwel::proc_sdk {

KwelProcRPCAPIClient::KwelProcRPCAPIClient(OpenRpcTransport transport)
    : transport_(std::move(transport)) {}

// The path and options come by value because this is a coroutine: its frame keeps its own copies,
// where references could dangle once the caller's full expression ends.
RpcResult<KwelProcRPCAPIClient> KwelProcRPCAPIClient::connect_socket(
    std::string path, kwel::openrpc::TransportOptions options) {
  auto connecting = OpenRpcTransport::unix_socket(std::move(path), std::move(options));
  auto transport = co_await std::move(connecting);
  // A failed connection is passed on as the transport's own error, so no client exists without an
  // open transport.
  if (!transport) co_return std::unexpected(std::move(transport.error()));
  co_return KwelProcRPCAPIClient(std::move(*transport));
}

// The transport writes the request before its coroutine starts, so the inputs need not
// outlive these calls.
RpcResult<ActionSetOutput> KwelProcRPCAPIClient::action_set(const ActionSetInput& input,
                                                            CallTimeLimit limit) const {
  // This is a plain function that returns the transport's awaitable, not a coroutine, so the call
  // into the transport happens at once and not at the first co_await.
  return transport_.call<ActionSetOutput>("action.set", input, limit);
}

RpcResult<SecretGetOutput> KwelProcRPCAPIClient::secret_get(const SecretGetInput& input,
                                                            CallTimeLimit limit) const {
  return transport_.call<SecretGetOutput>("secret.get", input, limit);
}

RpcResult<ServiceSetOutput> KwelProcRPCAPIClient::service_set(const ServiceSetInput& input,
                                                              CallTimeLimit limit) const {
  return transport_.call<ServiceSetOutput>("service.set", input, limit);
}

RpcResult<ServiceStopOutput> KwelProcRPCAPIClient::service_stop(const ServiceStopInput& input,
                                                                CallTimeLimit limit) const {
  return transport_.call<ServiceStopOutput>("service.stop", input, limit);
}

RpcResult<ServiceRestartOutput> KwelProcRPCAPIClient::service_restart(
    const ServiceRestartInput& input, CallTimeLimit limit) const {
  return transport_.call<ServiceRestartOutput>("service.restart", input, limit);
}

}  // namespace kwel::proc_sdk
