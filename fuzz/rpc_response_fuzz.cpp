// A reply body read into every result record of both clients and into a dynamic value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "kwel/openrpc/envelope.hpp"
#include "kwel/openrpc/json_scan.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/proc_sdk/records.hpp"
#include "kwel/rizoduro_sdk/chat_records.hpp"
#include "kwel/rizoduro_sdk/status_records.hpp"

namespace {

using namespace kwel;
using kwel::fuzz::require;
namespace json = kwel::openrpc::json;

// The quick reader may decline any reply, but one it takes the exact reader must take too,
// with the same values: written out, the two records are the same text.
template <class R>
void quick_agrees_with_exact(std::string_view body) {
  auto quick = json::detail::scan_rpc_result<R>(body);
  if (!quick) return;
  auto exact = openrpc::parse_rpc_result(body);
  require(exact.has_value(), "the quick reader takes only replies the exact reader takes");
  auto record = json::from_value<R>(std::move(*exact));
  require(record.has_value(), "the quick reader takes only results the exact reader takes");
  require(json::to_json(*quick) == json::to_json(*record), "the quick and the exact reader agree");
}

// Error texts end up on the terminal; they must be text even when the reply was not.
template <class R>
void read_as(std::string_view body) {
  quick_agrees_with_exact<R>(body);
  auto record = openrpc::parse_rpc_response<R>(body);
  if (record) return;
  require(openrpc::is_utf8(record.error().display()), "error display is valid UTF-8");
  require(openrpc::is_utf8(record.error().debug()), "error debug form is valid UTF-8");
}

template <class... Records>
void read_as_each(std::string_view body) {
  (read_as<Records>(body), ...);
}

// A value read from a reply is written back (as requests write values) and reads the same.
void round_trip(std::string_view body) {
  auto value = openrpc::parse_rpc_response<json::Value>(body);
  if (!value) return;
  auto written = json::to_json(*value);
  require(written.has_value(), "a value read from a reply can be written");
  require(json::Value::parse(*written) == *value, "a written value reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The socket kind refuses a body that is not UTF-8 before reading it; the URL kind
  // replaces the bad bytes. Either way the reader only ever sees text.
  const std::string text = openrpc::lossy_utf8(body);

  read_as_each<rizoduro_sdk::HealthOutput, rizoduro_sdk::McpHealthOutput,
               rizoduro_sdk::MetricsGetOutput, rizoduro_sdk::ModelsListOutput,
               rizoduro_sdk::McpListToolsOutput, rizoduro_sdk::AiChatOutput>(text);
  read_as_each<proc_sdk::ActionSetOutput, proc_sdk::ServiceSetOutput, proc_sdk::ServiceStopOutput,
               proc_sdk::ServiceRestartOutput, proc_sdk::ServiceStatusOutput,
               proc_sdk::SecretGetOutput>(text);
  read_as<json::Value>(text);
  round_trip(text);
  return 0;
}
