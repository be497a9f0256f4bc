#include "commands.hpp"
#include "output.hpp"

namespace kwel::cli {

CommandResult call_tool_placeholder(const Tool& tool, std::ostream& out) {
  write_line(out, "Tool calling via CLI is not yet supported for '" + tool.name + "'.");
  write_line(out,
             "Use the /mcp/tools/" + tool.name + " REST endpoint via kwel_rizoduro_ui or curl.");
  co_return std::expected<void, Error>{};
}

}  // namespace kwel::cli
