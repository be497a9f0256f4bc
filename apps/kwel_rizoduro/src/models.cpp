/*
 * Prints the configured models as a list: the call's raw result goes to list_items along with a
 * description of the listing, and write_model formats each row.
 */
#include <string>

#include "commands.hpp"
#include "listing.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::ModelInfo;
using kwel::rizoduro_sdk::ModelsListOutput;

// An id "m1" named "One" in tier "fast" gives "  - m1 (One) [fast]"; without a name or tier it
// gives "  - m1 []".
void write_model(const Report& report, const ModelInfo& model) {
  std::string line = "  - " + report.name(model.id.value_or("unknown"));
  if (model.display_name && !model.display_name->empty())
    line += " (" + report.name(*model.display_name) + ")";
  report.line(line + " [" + report.name(model.tier.value_or("")) + "]");
}

}  // namespace

CommandResult list_models(const RIZoduroAdminAPIClient& client, const Context& context,
                          const NoSettings&) {
  const Listing<ModelsListOutput, ModelInfo> listing{"Available Models:", &ModelsListOutput::models,
                                                     "  (no models configured)", write_model};
  return list_items(context, [&client] { return client.models_list<RawValue>(); }, listing);
}

}  // namespace kwel::cli
