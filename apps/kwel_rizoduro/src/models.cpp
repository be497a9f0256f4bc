#include "commands.hpp"
#include "inert_text.hpp"
#include "json_output.hpp"
#include "output.hpp"

namespace kwel::cli {

CommandResult list_models(const RIZoduroAdminAPIClient& client, const Invocation& run) {
  std::ostream& out = run.out;
  if (run.cli.flag("json")) {
    auto listed = co_await client.models_list<Value>();
    co_return print_as_received<kwel::rizoduro_sdk::ModelsListOutput>(out, std::move(listed));
  }
  const auto listed = co_await client.models_list();
  if (!listed) co_return std::unexpected(Error::from(listed.error()));
  write_line(out, "Available Models:");
  write_line(out, "---");
  if (!listed->models || listed->models->empty()) {
    write_line(out, "  (no models configured)");
    co_return std::expected<void, Error>{};
  }
  for (const auto& model : *listed->models) {
    std::string line = "  - " + inert_name(out, model.id.value_or("unknown"));
    if (model.display_name && !model.display_name->empty())
      line += " (" + inert_text(out, *model.display_name) + ")";
    write_line(out, line + " [" + inert_text(out, model.tier.value_or("")) + "]");
  }
  co_return std::expected<void, Error>{};
}

}  // namespace kwel::cli
