// The JSON-RPC 2.0 envelopes and the reading of a reply into a typed result.
#pragma once

#include <array>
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
  std::optional<json::RawValue> data;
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
  // What is wrong is found without building the value, where it can be.
  const auto unreadable = [](const std::string& why) {
    return std::unexpected(OpenRpcError::Deserialization{"Failed to deserialize result: " + why});
  };
  if (auto checked = json::check_text(text); !checked) return unreadable(checked.error());
  if (auto why = json::detail::why_not<R>(text)) return unreadable(why->text());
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

namespace detail {

// Reads a reply envelope the quick way: its "result" as the record R, its error object, or
// why its result is not an R. Nothing when the scanner declines and the exact reader must
// look: anything unreadable, a listed key given twice.
template <class R>
std::optional<std::expected<R, OpenRpcError>> scan_rpc_response(std::string_view text) {
  using Refused = std::optional<std::expected<R, OpenRpcError>>;
  json::detail::Scanner scanner(text);
  std::optional<R> result;
  std::optional<JsonRpcError> error;
  bool result_refused = false;
  std::string_view result_text;  // a result refused as R
  unsigned seen = 0;
  // Each listed key once, in an object or an array alike.
  const auto once = [&seen](unsigned bit) {
    if (seen & bit) return false;
    seen |= bit;
    return true;
  };
  const auto error_object = [&] {
    if (scanner.next() == 'n') return scanner.null();
    JsonRpcError& e = error.emplace();
    unsigned has = 0;
    // The value at `index` among the error object's listed keys.
    const auto one = [&](std::size_t index) {
      if ((has & (1u << index)) != 0) return false;
      has |= 1u << index;
      if (index == 0) return scanner.value(e.code);
      if (index == 1) return scanner.value(e.message);
      if (scanner.next() == 'n') return scanner.null();
      return scanner.value(e.data.emplace());
    };
    const bool read =
        scanner.listed(std::array<std::string_view, 3>{"code", "message", "data"}, one);
    return read && (has & 3) == 3;
  };
  // The value at `index` among the envelope's listed keys.
  const auto member = [&](std::size_t index) {
    switch (index) {
      case 0: {
        std::string version;
        return once(1) && scanner.value(version);
      }
      case 1: {
        if (!once(2)) return false;
        if (scanner.next() == 'n') return scanner.null();
        const std::size_t from = scanner.offset();
        const bool read = scanner.member(result, result_refused);
        result_text = text.substr(from, scanner.offset() - from);
        return read;
      }
      case 2:
        return once(4) && error_object();
      case 3: {
        std::uint64_t id = 0;
        return once(8) && scanner.value(id);
      }
      default:
        return false;
    }
  };
  const bool read =
      scanner.listed(std::array<std::string_view, 4>{"jsonrpc", "result", "error", "id"}, member);
  constexpr unsigned kRequired = 1 | 8;  // "jsonrpc" and "id"
  if (!read || (seen & kRequired) != kRequired || !scanner.at_end()) return Refused();
  if (error) {
    return std::unexpected(
        OpenRpcError::RpcError{error->code, std::move(error->message), std::move(error->data)});
  }
  if (!result && !result_refused) {
    return std::unexpected(
        OpenRpcError::InvalidResponse{"Response contains neither result nor error"});
  }
  if (result_refused) {
    // The reply reads but its result does not: why is found without building it, where the
    // scanner can tell.
    auto why = json::detail::why_not<R>(result_text);
    if (!why) return Refused();
    return std::unexpected(
        OpenRpcError::Deserialization{"Failed to deserialize result: " + why->text()});
  }
  return std::move(*result);
}

}  // namespace detail

// Reads a reply envelope and its "result" as the record R.
template <class R>
std::expected<R, OpenRpcError> parse_rpc_response(std::string_view text) {
  // A reply that is what it should be takes the quick way; any other is read the exact way,
  // which also words what is wrong with it. The benchmarks build the program once without
  // the quick way, to show what it saves a whole run.
#ifndef KWEL_EXACT_READER_ONLY
  if (auto quick = detail::scan_rpc_response<R>(text)) return std::move(*quick);
#endif
  auto result = parse_rpc_result(text);
  if (!result) return std::unexpected(std::move(result.error()));
  return read_rpc_result<R>(std::move(*result));
}

}  // namespace kwel::openrpc
