#include "kwel/openrpc/envelope.hpp"

#include <array>
#include <span>
#include <vector>

#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc {
namespace {

using json::Value;

// Builds the document like nlohmann's own DOM parser, and on the way rejects a listed key
// that occurs twice in the envelope or in its error object. Inside "result" and "data" a
// repeated key simply keeps its later value.
class EnvelopeReader {
 public:
  explicit EnvelopeReader(Value& root) : dom_(root, false) {}

  std::string failure;

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(Value::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(Value::number_float_t v, const std::string& s) {
    return value() && dom_.number_float(v, s);
  }
  bool string(std::string& v) { return value() && dom_.string(v); }
  bool binary(Value::binary_t& v) { return value() && dom_.binary(v); }

  bool start_object(std::size_t n) {
    return value() && open(true) && dom_.start_object(n);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return value() && open(false) && dom_.start_array(n); }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }

  bool key(std::string& k) {
    Frame& frame = frames_.back();
    frame.key = k;
    if (frame.kind != Kind::Other) {
      const std::span<const std::string_view> listed =
          frame.kind == Kind::Envelope ? std::span<const std::string_view>(kEnvelopeKeys)
                                       : std::span<const std::string_view>(kErrorKeys);
      for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] != k) continue;
        if (frame.seen & (1u << i)) {
          failure = "duplicate field `" + k + "`";
          return false;
        }
        frame.seen |= 1u << i;
      }
    }
    return dom_.key(k);
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The reader quotes the bytes it last read, which can end inside a character; the text
    // goes to a terminal, so it is made whole again.
    failure = lossy_utf8(e.what());
    // nlohmann writes "[json.exception.parse_error.101] parse error at line L, column C: what";
    // keep the words and put the position last.
    if (auto tag = failure.find("] "); tag != std::string::npos) failure.erase(0, tag + 2);
    const std::string lead = "parse error at ";
    if (failure.starts_with(lead)) {
      if (auto colon = failure.find(": "); colon != std::string::npos) {
        std::string where = failure.substr(lead.size(), colon - lead.size());
        if (auto comma = where.find(", "); comma != std::string::npos) where.erase(comma, 1);
        failure = failure.substr(colon + 2) + " at " + where;
      }
    }
    return false;
  }

 private:
  enum class Kind { Other, Envelope, ErrorObject };
  struct Frame {
    bool is_object = false;
    Kind kind = Kind::Other;
    std::size_t index = 0;  // arrays: the position of the next element
    std::string key;        // objects: the key of the next member
    unsigned seen = 0;
  };
  static constexpr std::array<std::string_view, 4> kEnvelopeKeys{"jsonrpc", "result", "error",
                                                                 "id"};
  static constexpr std::array<std::string_view, 3> kErrorKeys{"code", "message", "data"};

  // Called before every value: advances the position of the enclosing array.
  bool value() {
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
    return true;
  }

  bool open(bool is_object) {
    Kind kind = Kind::Other;
    if (frames_.empty()) {
      kind = Kind::Envelope;
    } else if (const Frame& parent = frames_.back(); parent.kind == Kind::Envelope) {
      // The error object is the member "error", or the third element of the array form.
      const bool error_slot = parent.is_object ? parent.key == "error" : parent.index == 3;
      if (error_slot) kind = Kind::ErrorObject;
    }
    Frame frame;
    frame.is_object = is_object;
    frame.kind = is_object || kind == Kind::Envelope ? kind : Kind::Other;
    frames_.push_back(std::move(frame));
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  std::vector<Frame> frames_;
};

OpenRpcError unreadable(std::string why) {
  return OpenRpcError::Deserialization{"Failed to parse response: " + std::move(why)};
}

}  // namespace

std::expected<json::Value, OpenRpcError> parse_rpc_result(std::string_view text) {
  Value document;
  EnvelopeReader reader(document);
  if (!Value::sax_parse(text, &reader)) return std::unexpected(unreadable(reader.failure));

  auto envelope = json::from_value<JsonRpcResponse>(std::move(document));
  if (!envelope) return std::unexpected(unreadable(std::move(envelope.error())));
  if (envelope->error) {
    auto& error = *envelope->error;
    return std::unexpected(
        OpenRpcError::RpcError{error.code, std::move(error.message), std::move(error.data)});
  }
  if (!envelope->result) {
    return std::unexpected(
        OpenRpcError::InvalidResponse{"Response contains neither result nor error"});
  }
  return std::move(*envelope->result);
}

}  // namespace kwel::openrpc
