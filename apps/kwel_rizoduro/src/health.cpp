#include <string>

#include "commands.hpp"
#include "inert_text.hpp"
#include "json_output.hpp"
#include "output.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::HealthOutput;
using kwel::rizoduro_sdk::McpHealthOutput;
using kwel::rizoduro_sdk::MetricsGetOutput;

// The three results in one document; null stands for a call whose line would say "not
// available".
CommandResult health_as_json(const RIZoduroAdminAPIClient& client, const Output& out) {
  auto asked = co_await client.health<RawValue>();
  const auto health = as_received<HealthOutput>(std::move(asked));
  if (!health) co_return std::unexpected(Error::from(health.error()));
  asked = co_await client.mcp_health<RawValue>();
  const auto mcp = as_received<McpHealthOutput>(std::move(asked));
  asked = co_await client.metrics_get<RawValue>();
  const auto metrics = as_received<MetricsGetOutput>(std::move(asked));
  const auto text_of = [](const auto& result) { return result ? result->text : "null"; };
  co_return write_json(out, R"({"health":)" + health->text + R"(,"mcp_health":)" + text_of(mcp) +
                                R"(,"metrics":)" + text_of(metrics) + "}");
}

}  // namespace

CommandResult check_health(const RIZoduroAdminAPIClient& client, const Context& context,
                           const NoSettings&) {
  const Output& out = context.out;
  if (context.globals.json) {
    auto reported = co_await health_as_json(client, out);
    co_return reported;
  }
  const auto health = co_await client.health();
  if (!health) co_return std::unexpected(Error::from(health.error()));
  write_line(out, "Server status: " + inert_name(out.screen, health->status.value_or("unknown")));

  const auto mcp = co_await client.mcp_health();
  if (mcp) {
    write_line(out, "MCP status: " + inert_name(out.screen, mcp->status.value_or("unknown")) +
                        " (" + std::to_string(mcp->server_count.value_or(0)) + " servers, " +
                        std::to_string(mcp->tool_count.value_or(0)) + " tools)");
  } else {
    write_line(out, "MCP: not available (" + inert_name(out.screen, mcp.error().display()) + ")");
  }

  const auto metrics = co_await client.metrics_get();
  if (metrics) {
    write_line(out, "Metrics: " + std::to_string(metrics->requests_total.value_or(0)) +
                        " requests, " + std::to_string(metrics->errors_total.value_or(0)) +
                        " errors, " + std::to_string(metrics->unique_ips.value_or(0)) +
                        " unique IPs");
  } else {
    write_line(
        out, "Metrics: not available (" + inert_name(out.screen, metrics.error().display()) + ")");
  }
  co_return std::expected<void, Error>{};
}

}  // namespace kwel::cli
