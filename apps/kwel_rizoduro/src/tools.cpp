#include <string>

#include "commands.hpp"
#include "inert_text.hpp"
#include "listing.hpp"
#include "output.hpp"

namespace kwel::cli {
namespace {

using kwel::openrpc::json::Value;
using kwel::rizoduro_sdk::McpListToolsOutput;

// Tool descriptions have no fixed shape: a member that is missing or not a string reads as
// absent.
const std::string* string_member(const Value& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

void write_tool(const Output& out, const Value& entry) {
  const auto* name = string_member(entry, "name");
  const auto* server = string_member(entry, "server");
  write_line(out, "  - " + inert_name(out.screen, name ? *name : "unknown") + " (" +
                      inert_name(out.screen, server ? *server : "unknown") + ")");
  if (const auto* description = string_member(entry, "description");
      description && !description->empty()) {
    write_line(out, "    " + inert_text(out.screen, *description));
  }
}

}  // namespace

CommandResult list_tools(const RIZoduroAdminAPIClient& client, const Context& context,
                         const NoSettings&) {
  const Listing<McpListToolsOutput, Value> listing{
      "Available MCP Tools:", &McpListToolsOutput::tools, "  (no tools available)", write_tool};
  return list_items(context, [&client]<class R>() { return client.mcp_list_tools<R>(); }, listing);
}

}  // namespace kwel::cli
