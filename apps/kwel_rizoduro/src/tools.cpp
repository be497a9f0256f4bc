#include <string>

#include "commands.hpp"
#include "inert_text.hpp"
#include "json_output.hpp"
#include "output.hpp"

namespace kwel::cli {
namespace {

using kwel::openrpc::json::Value;

// Tool descriptions have no fixed shape: a member that is missing or not a string reads as
// absent.
const std::string* string_member(const Value& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

CommandResult list_tools(const RIZoduroAdminAPIClient& client, const Invocation& run) {
  std::ostream& out = run.out;
  if (run.cli.flag("json")) {
    auto listed = co_await client.mcp_list_tools<Value>();
    co_return print_as_received<kwel::rizoduro_sdk::McpListToolsOutput>(out, std::move(listed));
  }
  const auto listed = co_await client.mcp_list_tools();
  if (!listed) co_return std::unexpected(Error::from(listed.error()));
  write_line(out, "Available MCP Tools:");
  write_line(out, "---");
  if (!listed->tools || listed->tools->empty()) {
    write_line(out, "  (no tools available)");
    co_return std::expected<void, Error>{};
  }
  for (const auto& entry : *listed->tools) {
    const auto* name = string_member(entry, "name");
    const auto* server = string_member(entry, "server");
    write_line(out, "  - " + inert_name(out, name ? *name : "unknown") + " (" +
                        inert_name(out, server ? *server : "unknown") + ")");
    if (const auto* description = string_member(entry, "description");
        description && !description->empty()) {
      write_line(out, "    " + inert_text(out, *description));
    }
  }
  co_return std::expected<void, Error>{};
}

}  // namespace kwel::cli
