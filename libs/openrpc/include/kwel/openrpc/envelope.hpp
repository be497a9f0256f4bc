// The JSON-RPC 2.0 envelopes and the reading of a reply into a typed result.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kwel/openrpc/error.hpp"
#include "kwel/openrpc/json_record.hpp"
#include "kwel/openrpc/json_scan.hpp"

namespace kwel::openrpc {

// The request envelope. The params are referred to, not copied: a long chat history is
// written straight from the caller's record.
template <class P>
struct JsonRpcRequest {
  std::string jsonrpc;
  std::string method;
  std::reference_wrapper<const P> params;
  std::uint64_t id = 0;
  BOOST_DESCRIBE_CLASS(JsonRpcRequest, (), (jsonrpc, method, params, id), (), ())
};

struct JsonRpcError {
  std::int64_t code = 0;
  std::string message;
  std::optional<json::Value> data;
};
BOOST_DESCRIBE_STRUCT(JsonRpcError, (), (code, message, data))
// In the array form the error object may leave out its data.
constexpr std::size_t record_array_min_length(std::type_identity<JsonRpcError>) {
  return 2;
}

struct JsonRpcResponse {
  std::string jsonrpc;
  std::optional<json::Value> result;
  std::optional<JsonRpcError> error;
  std::uint64_t id = 0;
};
BOOST_DESCRIBE_STRUCT(JsonRpcResponse, (), (jsonrpc, result, error, id))

// Writes the request envelope as compact JSON, keys in the order jsonrpc, method, params, id.
template <class P>
std::expected<std::string, OpenRpcError> write_rpc_request(std::string_view method, const P& params,
                                                           std::uint64_t id) {
  auto text = json::to_json(JsonRpcRequest<P>{"2.0", std::string(method), std::cref(params), id});
  if (!text) return std::unexpected(OpenRpcError::from_json_error(std::move(text.error())));
  return std::move(*text);
}

// Reads a reply envelope and gives its "result" value: the error object wins over a result,
// and a reply with neither is InvalidResponse.
std::expected<json::Value, OpenRpcError> parse_rpc_result(std::string_view text);

// Reads a reply's "result" value as the record R.
template <class R>
std::expected<R, OpenRpcError> read_rpc_result(json::Value result) {
  auto record = json::from_value<R>(std::move(result));
  if (!record) {
    return std::unexpected(
        OpenRpcError::Deserialization{"Failed to deserialize result: " + record.error()});
  }
  return std::move(*record);
}

namespace detail {

// Reads a result kept as text as the record R: quickly when it is what it should be, else the
// exact way, which words what is wrong. Without `keep`, only checks that it reads.
template <class R>
std::expected<R, OpenRpcError> read_result_text(std::string_view text, bool keep) {
  R record{};
#ifndef KWEL_EXACT_READER_ONLY
  if (json::detail::scan_value(text, record, keep)) return record;
#endif
  auto value = json::parse_value(text);
  if (!value) {
    return std::unexpected(
        OpenRpcError::Deserialization{"Failed to deserialize result: " + value.error()});
  }
  return read_rpc_result<R>(std::move(*value));
}

}  // namespace detail

// Reads a reply's "result", kept as its text, as the record R.
template <class R>
std::expected<R, OpenRpcError> read_rpc_result(const json::RawValue& result) {
  return detail::read_result_text<R>(result.text, true);
}

// Whether a reply's "result", kept as its text, reads as the record R; what it reads is not
// kept.
template <class R>
std::expected<void, OpenRpcError> check_rpc_result(const json::RawValue& result) {
  auto read = detail::read_result_text<R>(result.text, false);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

// Reads a reply envelope and its "result" as the record R.
template <class R>
std::expected<R, OpenRpcError> parse_rpc_response(std::string_view text) {
  // A reply that is what it should be takes the quick way; any other is read the exact way,
  // which also words what is wrong with it. The benchmarks build the program once without
  // the quick way, to show what it saves a whole run.
#ifndef KWEL_EXACT_READER_ONLY
  if (auto quick = json::detail::scan_rpc_result<R>(text)) return std::move(*quick);
#endif
  auto result = parse_rpc_result(text);
  if (!result) return std::unexpected(std::move(result.error()));
  return read_rpc_result<R>(std::move(*result));
}

}  // namespace kwel::openrpc
