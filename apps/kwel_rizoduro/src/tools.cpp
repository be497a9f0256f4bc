/*
 * Prints the broker's MCP tools. list_tools gives list_items a call that fetches them and a
 * Listing that says how to show them, with write_tool for one entry. Entries stay raw JSON until
 * write_tool picks out the members it prints.
 */
#include <optional>
#include <string>
#include <utility>

#include "commands.hpp"
#include "listing.hpp"

namespace kwel::cli {
namespace {

using kwel::openrpc::json::RawValue;
using kwel::rizoduro_sdk::McpListToolsOutput;

// Tool descriptions have no fixed shape: a member that is missing or not a string reads as
// absent.
std::optional<std::string> string_member(const RawValue& entry, const char* key) {
  auto member = openrpc::json::scalar_member(entry.text, key);
  if (!member || !member->is_string()) return std::nullopt;
  // The parsed member is local and ends here, so its string is moved out, not copied.
  return std::move(member->get_ref<std::string&>());
}

void write_tool(const Report& report, const RawValue& entry) {
  const auto name = string_member(entry, "name");
  const auto server = string_member(entry, "server");
  report.line("  - " + report.name(name.value_or("unknown")) + " (" +
              report.name(server.value_or("unknown")) + ")");
  // An empty description counts as absent; otherwise an indented blank line would follow the name.
  if (const auto description = string_member(entry, "description");
      description && !description->empty()) {
    report.line("    " + report.text(*description));
  }
}

}  // namespace

CommandResult list_tools(const RIZoduroAdminAPIClient& client, const Context& context,
                         const NoSettings&) {
  const Listing<McpListToolsOutput, RawValue> listing{
      "Available MCP Tools:", &McpListToolsOutput::tools, "  (no tools available)", write_tool};
  return list_items(context, [&client] { return client.mcp_list_tools<RawValue>(); }, listing);
}

}  // namespace kwel::cli
