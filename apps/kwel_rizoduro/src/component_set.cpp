/*
 * Builds the definition of the kwel_rizoduro service with three actions: the server, the UI and
 * the helper services. The caller awaits build_service_definition, which finds the directory of
 * the running executable and the socket directory, then has component_action turn each Component
 * into an action with the same stop, retry and log settings. The server's action alone also gets
 * the provider keys, fetched one after another within one shared budget. A failed read of the
 * executable's link ends the build with an error, while a failed fetch does not.
 */
#include "component_set.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kwel/openrpc/text.hpp"
#include "socket_paths.hpp"

namespace kwel::cli {
namespace {

namespace fs = std::filesystem;
using namespace kwel::proc_sdk;

// What differs between the three components.
struct Component {
  // Serves as the executable's file name, the action's name and the action named by the health
  // check, so changing it changes all three.
  const char* name;
  std::vector<fs::path> kill_sockets;
  fs::path health_socket;
  HealthCheckPolicy health_policy;
};

std::string text(const fs::path& path) {
  return kwel::openrpc::lossy_utf8(path.native());
}

// A secret the store cannot give is not worth failing the start for: that provider just goes
// unused. The reason is not shown either, so nothing about the secret leaks.
boost::asio::awaitable<std::string> get_secret(const KwelProcFactory& factory, std::string key,
                                               const proc_sdk::Wait& budget) {
  // The time left is worked out anew for each call, so a slow fetch leaves less for the keys after
  // it.
  auto asking = factory.client().secret_get(SecretGetInput{std::move(key), "core"},
                                            time_left(budget, proc_sdk::WaitClock::now()));
  auto secret = co_await std::move(asking);
  // The empty string does not tell the caller whether the fetch failed or the stored value is
  // empty.
  if (!secret) co_return std::string();
  co_return std::move(secret->value);
}

ActionBuilder component_action(const Component& component, const fs::path& exe_dir) {
  auto action = ActionBuilder(component.name, text(exe_dir / component.name))
                    .interpreter("exec")
                    .stop_signal("SIGTERM")
                    .env(std::string(kLogFilterVariable), "info");
  // Refers into the builder, so the assignments below change the action that is returned.
  ActionSpec& spec = action.spec();
  spec.is_process = true;
  spec.stop_timeout_ms = 10000;
  RetryPolicy& retry = spec.retry_policy.emplace();
  retry.backoff = true;
  retry.delay_ms = 2000;
  retry.max_attempts = 5;
  retry.max_delay_ms = 60000;
  retry.start_timeout_ms = 30000;
  auto& kill_sockets = spec.kill_other.emplace().socket.emplace();
  for (const auto& socket : component.kill_sockets) kill_sockets.push_back(text(socket));
  HealthCheck& check = spec.health_checks.emplace().emplace_back();
  check.action = component.name;
  check.health_check_policy = component.health_policy;
  check.openrpc_socket = text(component.health_socket);
  return action;
}

// Both parameters are milliseconds of the same type, so swapped arguments would still compile:
// (2000, 3000) means a 2 s interval and a 3 s start period.
HealthCheckPolicy health_policy(std::int64_t interval_ms, std::int64_t start_period_ms) {
  HealthCheckPolicy policy;
  policy.interval_ms = interval_ms;
  policy.retries = 3;
  policy.start_period_ms = start_period_ms;
  policy.timeout_ms = 5000;
  return policy;
}

}  // namespace

boost::asio::awaitable<std::expected<ServiceBuildResult, Error>> build_service_definition(
    const KwelProcFactory& factory, const proc_sdk::Wait& budget) {
  std::error_code error;
  // The link names the running binary whatever the working directory or PATH, so the components
  // must lie beside it. With the error code passed, a failure is returned instead of thrown.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) co_return std::unexpected(Error{error.message()});
  const fs::path exe_dir = exe.parent_path();
  const fs::path sockets = kwel_socket_dir();
  const auto broker_socket = [&sockets](std::string_view file) {
    return daemon_socket(sockets, "kwel_rizoduro", file);
  };

  auto server = component_action({"kwel_rizoduro_server",
                                  {broker_socket("rpc.sock"), broker_socket("rest.sock")},
                                  broker_socket("rpc.sock"),
                                  health_policy(2000, 3000)},
                                 exe_dir);
  for (const char* key : kProviderKeys) {
    auto fetching = get_secret(factory, key, budget);
    std::string value = co_await std::move(fetching);
    // The variable is set even when the value is empty. The builder is moved through env and
    // assigned back, so it keeps the keys added so far.
    server = std::move(server).env(key, std::move(value));
  }

  auto ui = component_action({"kwel_rizoduro_ui",
                              {broker_socket("ui.sock")},
                              broker_socket("ui.sock"),
                              health_policy(3000, 5000)},
                             exe_dir);

  std::vector<fs::path> mcp_sockets;
  for (const char* service :
       {"kwel_broker_serpapi", "kwel_broker_serper", "kwel_broker_exa", "kwel_broker_scraperapi",
        "kwel_broker_scrapfly", "kwel_broker_ping"}) {
    mcp_sockets.push_back(daemon_socket(sockets, service));
  }
  // The helpers share one action; the ping service's socket speaks for all of them.
  auto services =
      component_action({"kwel_rizoduro_services", mcp_sockets,
                        daemon_socket(sockets, "kwel_broker_ping"), health_policy(5000, 5000)},
                       exe_dir);

  co_return ServiceBuilder("kwel_rizoduro")
      .description("AI Broker — intelligent LLM request routing with OpenAI-compatible API")
      .requires_service("kwel_db")
      .action(std::move(server))
      .action(std::move(ui))
      .action(std::move(services))
      .build();
}

}  // namespace kwel::cli
