/*
 * Asks the broker for its health, its MCP state and its metrics, one call after another. Each
 * reply is kept as text and handed to a shared Results with the record it must read as and the
 * function that writes its line. Only the first call decides whether the command goes on; finish
 * gives the final result.
 */
#include <string>

#include "commands.hpp"
#include "results.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::HealthOutput;
using kwel::rizoduro_sdk::McpHealthOutput;
using kwel::rizoduro_sdk::MetricsGetOutput;

void write_health(const Report& report, const HealthOutput& health) {
  report.line("Server status: " + report.name(health.status.value_or("unknown")));
}

void write_mcp(const Report& report, const McpHealthOutput& mcp) {
  report.line("MCP status: " + report.name(mcp.status.value_or("unknown")) + " (" +
              std::to_string(mcp.server_count.value_or(0)) + " servers, " +
              std::to_string(mcp.tool_count.value_or(0)) + " tools)");
}

void write_metrics(const Report& report, const MetricsGetOutput& metrics) {
  report.line("Metrics: " + std::to_string(metrics.requests_total.value_or(0)) + " requests, " +
              std::to_string(metrics.errors_total.value_or(0)) + " errors, " +
              std::to_string(metrics.unique_ips.value_or(0)) + " unique IPs");
}

void mcp_failed(const Report& report, const std::string& error) {
  report.line("MCP: not available (" + report.name(error) + ")");
}

void metrics_failed(const Report& report, const std::string& error) {
  report.line("Metrics: not available (" + report.name(error) + ")");
}

}  // namespace

// With --json the document holds the three results by key, null for a call whose line would
// say "not available".
CommandResult check_health(const RIZoduroAdminAPIClient& client, const Context& context,
                           const NoSettings&) {
  Results results(context);
  const auto health = co_await client.health<RawValue>();
  // No failure writer is passed here, so a failed health call ends the command before the other
  // two are made.
  if (auto shown = results.part<HealthOutput>("health", health, write_health); !shown) {
    co_return shown;
  }
  const auto mcp = co_await client.mcp_health<RawValue>();
  // The outcome is not examined: mcp_failed covers a failed call, and the metrics are still asked
  // for.
  results.part<McpHealthOutput>("mcp_health", mcp, write_mcp, mcp_failed);
  const auto metrics = co_await client.metrics_get<RawValue>();
  results.part<MetricsGetOutput>("metrics", metrics, write_metrics, metrics_failed);
  co_return results.finish();
}

}  // namespace kwel::cli
