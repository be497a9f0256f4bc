/*
 * Turns an OpenRpcError into text in two forms, both by visiting the variant it holds. The display
 * form reads as a sentence and passes an RPC error's message and data through error_excerpt; the
 * debug form names the alternative and shows its text as a quoted literal. Streaming an error
 * prints the display form.
 */
#include "kwel/openrpc/error.hpp"

#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc {
namespace {

// Merges the call operators of several lambdas so that std::visit picks one by the alternative's
// type. No visit below has a catch-all lambda, so a new alternative needs its own in both before
// this compiles.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A string as a quoted, escaped literal for the debug form.
std::string debug_quoted(std::string_view text) {
  std::string out;
  json::detail::write_string(out, lossy_utf8(text));
  return out;
}

// Error data as a request would carry it: compact, members sorted by key.
std::string compact(const json::RawValue& value) {
  auto written = json::written_text(value.text);
  // Data read from a reply is JSON; data made by a caller may not be.
  return written ? std::move(*written) : lossy_utf8(value.text);
}

}  // namespace

std::string OpenRpcError::display() const {
  return std::visit(Overloaded{
                        [](const Connection& e) { return "Connection error: " + e.text; },
                        [](const Serialization& e) { return "Serialization error: " + e.text; },
                        [](const Deserialization& e) { return "Deserialization error: " + e.text; },
                        [](const Transport& e) { return "Transport error: " + e.text; },
                        [](const RpcError& e) {
                          std::string out = "RPC error " + std::to_string(e.code) + ": " +
                                            error_excerpt(e.message);
                          // The data is made compact before it is cut to an excerpt, so the
                          // excerpt is not spent on the sender's whitespace.
                          if (e.data) out += " (data: " + error_excerpt(compact(*e.data)) + ")";
                          return out;
                        },
                        [](const Timeout& e) { return "Timeout: " + e.text; },
                        [](const InvalidResponse& e) { return "Invalid response: " + e.text; },
                    },
                    value_);
}

std::string OpenRpcError::debug() const {
  return std::visit(
      Overloaded{
          [](const Connection& e) { return "Connection(" + debug_quoted(e.text) + ")"; },
          [](const Serialization& e) { return "Serialization(" + debug_quoted(e.text) + ")"; },
          [](const Deserialization& e) { return "Deserialization(" + debug_quoted(e.text) + ")"; },
          [](const Transport& e) { return "Transport(" + debug_quoted(e.text) + ")"; },
          [](const RpcError& e) {
            // Unlike the display form, nothing is excerpted here. Code 7 with message "no" and no
            // data gives: RpcError { code: 7, message: "no", data: None }.
            return "RpcError { code: " + std::to_string(e.code) +
                   ", message: " + debug_quoted(e.message) +
                   ", data: " + (e.data ? "Some(" + compact(*e.data) + ")" : "None") + " }";
          },
          [](const Timeout& e) { return "Timeout(" + debug_quoted(e.text) + ")"; },
          [](const InvalidResponse& e) { return "InvalidResponse(" + debug_quoted(e.text) + ")"; },
      },
      value_);
}

std::ostream& operator<<(std::ostream& os, const OpenRpcError& error) {
  return os << error.display();
}

}  // namespace kwel::openrpc
