// Running one service under the supervisor: connect, register its definition, (re)start it
// and wait until it runs, or stop it and wait until it has exited. Progress lines go to the
// stream the caller gives; every failure comes back as one error message naming what failed.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <iostream>
#include <string>
#include <variant>

#include "kwel/openrpc/error.hpp"
#include "kwel/proc_sdk/builders.hpp"
#include "kwel/proc_sdk/client.hpp"

namespace kwel::proc_sdk {

using kwel::openrpc::Error;
using kwel::openrpc::ErrorKind;

template <class T>
using StepResult = asio::awaitable<std::expected<T, Error>>;

// Time-outs are whole seconds. The waiting steps poll "service.status" every 500 ms; the
// deadline is checked before each request, so a late reply that reports success still counts.
class KwelProcFactory {
 public:
  explicit KwelProcFactory(KwelProcRPCAPIClient client);

  // For supervisor calls the facade does not wrap, over the same connection.
  const KwelProcRPCAPIClient& client() const { return client_; }

  // Every action in order, then the service. Stops at the first failure; what was sent
  // before it stays registered.
  StepResult<void> register_service_def(std::string name, ServiceBuildResult definition) const;

  // Registers the definition, asks for a restart and waits for "running" or "ok".
  StepResult<void> restart_service(std::string name, ServiceBuildResult definition,
                                   std::uint64_t timeout_secs, std::ostream& out = std::cout) const;

  // Unless the service is already "created", "exited" or "halted": asks it to stop and waits
  // for "exited" or "halted".
  StepResult<void> stop_service(std::string name, std::uint64_t timeout_secs,
                                std::ostream& out = std::cout) const;

 private:
  KwelProcRPCAPIClient client_;
};

// Polls the service until it reports "exited" or "halted".
StepResult<void> wait_exited(const KwelProcRPCAPIClient& client, std::string name,
                             std::uint64_t timeout_secs, std::ostream& out = std::cout);

// Where to find the supervisor: its default socket unless told otherwise.
class KwelProcFactoryBuilder {
 public:
  KwelProcFactoryBuilder() = default;

  KwelProcFactoryBuilder socket_path(std::string path) &&;
  // An http or https URL; the options carry the HTTP client's time limit and extra trusted
  // roots.
  KwelProcFactoryBuilder url(std::string url, kwel::openrpc::HttpOptions options = {}) &&;

  StepResult<KwelProcFactory> connect() &&;

 private:
  struct DefaultSocket {};
  struct SocketPath {
    std::string path;
  };
  // Builds the URL kind's transport. It is reached only through the target that url()
  // makes, so a program that never names a URL links no TLS.
  using OpenUrl = std::expected<kwel::openrpc::OpenRpcTransport, kwel::openrpc::OpenRpcError> (*)(
      std::string, kwel::openrpc::HttpOptions);
  struct Url {
    std::string url;
    kwel::openrpc::HttpOptions options;
    OpenUrl open;
  };
  using Target = std::variant<DefaultSocket, SocketPath, Url>;

  static StepResult<KwelProcFactory> connect_to(Target target);

  Target target_;
};

// A factory on the supervisor's default socket.
StepResult<KwelProcFactory> kwel_proc_factory();

}  // namespace kwel::proc_sdk
