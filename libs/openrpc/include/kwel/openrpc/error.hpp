// The one error type of every remote call: its variant says what went wrong, its text how.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "kwel/openrpc/json_record.hpp"

namespace kwel::openrpc {

class OpenRpcError {
 public:
  // The endpoint could not be reached.
  struct Connection {
    std::string text;
  };
  // A request could not be written as JSON.
  struct Serialization {
    std::string text;
  };
  // A reply could not be read.
  struct Deserialization {
    std::string text;
  };
  // An HTTP-level failure after the connection was made.
  struct Transport {
    std::string text;
  };
  // The server answered with a JSON-RPC error object. Its data is kept as the text it
  // arrived as: only an excerpt of it is ever shown, and a daemon may send a lot of it.
  struct RpcError {
    std::int64_t code = 0;
    std::string message;
    std::optional<json::RawValue> data;
  };
  // The URL kind's time limit ran out.
  struct Timeout {
    std::string text;
  };
  // The reply held neither a result nor an error.
  struct InvalidResponse {
    std::string text;
  };

  using Variant = std::variant<Connection, Serialization, Deserialization, Transport, RpcError,
                               Timeout, InvalidResponse>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  OpenRpcError(V&& v) : value_(std::forward<V>(v)) {}

  const Variant& value() const { return value_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value_);
  }

  // The text shown to users: a fixed prefix per variant, then the variant's text.
  std::string display() const;
  // A diagnostic form: the variant's name and its data, quoted and escaped.
  std::string debug() const;

  // A JSON writer failure becomes Serialization with the writer's own text.
  static OpenRpcError from_json_error(std::string text) { return Serialization{std::move(text)}; }

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& os, const OpenRpcError& error);

}  // namespace kwel::openrpc
