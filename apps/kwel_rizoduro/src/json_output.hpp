// --json: a command prints the result of its call as the daemon sent it, one document on one
// line. The result must still read as the command's record, so a reply that the text form
// cannot read fails the JSON form the same way, with the same error.
#pragma once

#include <expected>
#include <utility>

#include "errors.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/envelope.hpp"
#include "output.hpp"

namespace kwel::cli {

using kwel::openrpc::json::Value;

// The result as received, once it has read as the record R.
template <class R>
std::expected<Value, openrpc::OpenRpcError> as_received(
    std::expected<Value, openrpc::OpenRpcError> result) {
  if (!result) return result;
  if (auto record = openrpc::read_rpc_result<R>(*result); !record) {
    return std::unexpected(std::move(record.error()));
  }
  return result;
}

// Objects come out with their members sorted by key; numbers in their shortest form.
inline void write_json(const Output& out, const Value& document) {
  write_line(
      out, inert_json(out.screen, document.dump(-1, ' ', false, Value::error_handler_t::replace)));
}

// Prints a call's result as received, or gives the error the text form would give.
template <class R>
std::expected<void, Error> print_as_received(const Output& out,
                                             std::expected<Value, openrpc::OpenRpcError> result) {
  auto checked = as_received<R>(std::move(result));
  if (!checked) return std::unexpected(Error::from(checked.error()));
  write_json(out, *checked);
  return {};
}

}  // namespace kwel::cli
