// A reply body read into every result record of both clients and into a dynamic value, as
// it is and nested around the depth limit; and printed as --json prints a result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The quick reader may decline any reply, but what it gives the exact reader must give too:
// the same record, written out as the same text, or the same error.
template <class R>
void quick_agrees_with_exact(std::string_view body) {
  auto quick = openrpc::detail::scan_rpc_response<R>(body);
  if (!quick) return;
  auto exact = openrpc::parse_rpc_result(body);
  auto record = exact ? openrpc::read_rpc_result<R>(std::move(*exact))
                      : std::unexpected(std::move(exact.error()));
  require(quick->has_value() == record.has_value(),
          "the quick reader takes only results the exact reader takes");
  if (record) {
    require(json::to_json(**quick) == json::to_json(*record),
            "the quick and the exact reader agree");
  } else {
    require(quick->error().debug() == record.error().debug(),
            "the quick and the exact reader give the same error");
  }
}

// A result kept as its text (as --json keeps it) reads as the record the exact reader reads,
// or fails with the same error.
template <class R>
void kept_agrees_with_exact(std::string_view body) {
  auto kept = openrpc::parse_rpc_response<json::RawValue>(body);
  if (!kept) return;
  auto value = json::parse_value(kept->text);
  require(value.has_value(), "a result kept as text is JSON");
  auto from_text = openrpc::read_rpc_result<R>(*kept);
  auto exact = openrpc::read_rpc_result<R>(std::move(*value));
  require(from_text.has_value() == exact.has_value(),
          "a result kept as text reads as the exact reader reads it");
  if (exact) {
    require(json::to_json(*from_text) == json::to_json(*exact),
            "a result kept as text reads as the same record");
  } else {
    require(from_text.error().debug() == exact.error().debug(),
            "a result kept as text fails with the same error");
  }
}

// The walk that explains why a text does not read as R finds what reading its value finds.
template <class R>
void explained_as_read(std::string_view text) {
  auto value = json::parse_value(text);
  if (!value) return;
  const auto why = json::detail::why_not<R>(text);
  const auto read = json::from_value<R>(std::move(*value));
  require(why.has_value() == !read.has_value(), "the walk fails where reading the value fails");
  if (why) require(why->text() == read.error(), "the walk words a failure as reading the value");
}

// Error texts end up on the terminal; they must be text even when the reply was not.
template <class R>
void read_as(std::string_view body) {
  quick_agrees_with_exact<R>(body);
  kept_agrees_with_exact<R>(body);
  auto record = openrpc::parse_rpc_response<R>(body);
  if (record) return;
  require(openrpc::is_utf8(record.error().display()), "error display is valid UTF-8");
  require(openrpc::is_utf8(record.error().debug()), "error debug form is valid UTF-8");
}

template <class... Records>
void read_as_each(std::string_view body) {
  (read_as<Records>(body), ...);
}

// How deeply a value nests, counted without recursing, so that the count itself cannot
// overflow the stack.
std::size_t depth_of(const json::Value& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json::Value*, std::size_t>> open{{&value, 1}};
  while (!open.empty()) {
    const auto [at, level] = open.back();
    open.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const auto& element : *at) open.emplace_back(&element, level + 1);
  }
  return deepest;
}

// A value read from a reply is written back (as requests write values) and reads the same.
// It nests no deeper than the limit allows below the envelope, so comparing it, which
// recurses, is safe.
void round_trip(std::string_view body) {
  auto value = openrpc::parse_rpc_response<json::Value>(body);
  if (!value) {
    const auto* refused = value.error().get<openrpc::OpenRpcError::RpcError>();
    if (refused == nullptr || !refused->data) return;
    const auto data = json::parse_value(refused->data->text);
    require(data.has_value() && depth_of(*data) <= json::kMaxDepth - 2,
            "an error's data is JSON nested no deeper than the limit");
    return;
  }
  require(depth_of(*value) <= json::kMaxDepth - 1, "a result nests no deeper than the limit");
  auto written = json::to_json(*value);
  require(written.has_value(), "a value read from a reply can be written");
  auto again = json::parse_value(*written);
  require(again.has_value() && *again == *value, "a written value reads back the same");
}

// --json prints a text as the value it reads as would print, without building the value:
// the two agree byte for byte, and fail alike.
void sorted_as_dumped(std::string_view text) {
  const auto sorted = json::sorted_text(text);
  const auto value = json::parse_value(text);
  require(sorted.has_value() == value.has_value(), "sorted_text reads what parse_value reads");
  if (value) {
    require(*sorted == value->dump(-1, ' ', false, json::Value::error_handler_t::replace),
            "sorted_text prints what the value prints");
  } else {
    require(sorted.error() == value.error(), "sorted_text words an error as parse_value does");
  }
}

// An input that starts with whitespace is also read nested in brackets, as a result or as an
// error's data, and as plain JSON text; its first byte chooses how deep, so that a scalar
// after it sits just at the depth limit or one level over it.
struct Nesting {
  char first;
  std::size_t levels;
  bool as_data;
};
// The result is the second level of a reply; the data, the third.
constexpr Nesting kNestings[] = {{' ', json::kMaxDepth - 1, false},
                                 {'\t', json::kMaxDepth, false},
                                 {'\n', json::kMaxDepth - 2, true},
                                 {'\r', json::kMaxDepth - 1, true}};

void read_nested(std::string_view body) {
  const auto* nesting = std::ranges::find_if(
      kNestings, [&](const Nesting& n) { return !body.empty() && body.front() == n.first; });
  if (nesting == std::ranges::end(kNestings)) return;
  const std::string deep =
      std::string(nesting->levels, '[') + std::string(body) + std::string(nesting->levels, ']');
  const std::string reply =
      nesting->as_data
          ? R"({"jsonrpc":"2.0","error":{"code":1,"message":"m","data":)" + deep + R"(},"id":1})"
          : R"({"jsonrpc":"2.0","result":)" + deep + R"(,"id":1})";
  read_as<json::Value>(reply);
  round_trip(reply);
  sorted_as_dumped(deep);
  const auto value = json::parse_value(deep);
  require(!value || depth_of(*value) <= json::kMaxDepth, "a text nests no deeper than the limit");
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
  explained_as_read<openrpc::JsonRpcResponse>(text);
  explained_as_read<rizoduro_sdk::AiChatOutput>(text);
  round_trip(text);
  sorted_as_dumped(text);
  read_nested(text);
  return 0;
}
