#include <string>

#include "commands.hpp"
#include "inert_text.hpp"
#include "listing.hpp"
#include "output.hpp"

namespace kwel::cli {
namespace {

using kwel::rizoduro_sdk::ModelInfo;
using kwel::rizoduro_sdk::ModelsListOutput;

void write_model(const Output& out, const ModelInfo& model) {
  std::string line = "  - " + inert_name(out.screen, model.id.value_or("unknown"));
  if (model.display_name && !model.display_name->empty())
    line += " (" + inert_name(out.screen, *model.display_name) + ")";
  write_line(out, line + " [" + inert_name(out.screen, model.tier.value_or("")) + "]");
}

}  // namespace

CommandResult list_models(const RIZoduroAdminAPIClient& client, const Context& context,
                          const NoSettings&) {
  const Listing<ModelsListOutput, ModelInfo> listing{"Available Models:", &ModelsListOutput::models,
                                                     "  (no models configured)", write_model};
  return list_items(context, [&client]<class R>() { return client.models_list<R>(); }, listing);
}

}  // namespace kwel::cli
