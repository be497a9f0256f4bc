// --json: a command prints the result of its call as the daemon sent it, one document on one
// line. The result must still read as the command's record, so a reply that the text form
// cannot read fails the JSON form the same way, with the same error. The result is kept as
// its text, checked once and printed from that text: no value is built, so memory follows
// the reply, whatever its shape.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/envelope.hpp"
#include "output.hpp"

namespace kwel::cli {

using kwel::openrpc::json::RawValue;

// The result as received, once it has been checked to read as the record R.
template <class R>
std::expected<RawValue, openrpc::OpenRpcError> as_received(
    std::expected<RawValue, openrpc::OpenRpcError> result) {
  if (!result) return result;
  if (auto checked = openrpc::check_rpc_result<R>(*result); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return result;
}

// Objects come out with their members sorted by key; numbers in their shortest form.
inline std::expected<void, Error> write_json(const Output& out, std::string_view document) {
  auto sorted = openrpc::json::sorted_text(document);
  if (!sorted) {
    return std::unexpected(Error::from(
        openrpc::OpenRpcError::Deserialization{"Failed to deserialize result: " + sorted.error()}));
  }
  if (out.screen.is_terminal) *sorted = inert_json(out.screen, *sorted);
  write_line(out, *sorted);
  return {};
}

// Prints a call's result as received, or gives the error the text form would give.
template <class R>
std::expected<void, Error> print_as_received(
    const Output& out, std::expected<RawValue, openrpc::OpenRpcError> result) {
  auto checked = as_received<R>(std::move(result));
  if (!checked) return std::unexpected(Error::from(checked.error()));
  return write_json(out, checked->text);
}

}  // namespace kwel::cli
