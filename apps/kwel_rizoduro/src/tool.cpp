#include "commands.hpp"
#include "output.hpp"

namespace kwel::cli {

// Connected to the broker like every subcommand, but it makes no call.
CommandResult call_tool_placeholder(const RIZoduroAdminAPIClient&, const Context& context,
                                    const ToolSettings& tool) {
  write_line(context.out, "Tool calling via CLI is not yet supported for '" + tool.name + "'.");
  write_line(context.out,
             "Use the /mcp/tools/" + tool.name + " REST endpoint via kwel_rizoduro_ui or curl.");
  co_return std::expected<void, Error>{};
}

}  // namespace kwel::cli
