#include "kwel/openrpc/envelope.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <vector>

#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc {
namespace {

using json::Value;

constexpr std::array<std::string_view, 4> kEnvelopeKeys{"jsonrpc", "result", "error", "id"};
constexpr std::array<std::string_view, 3> kErrorKeys{"code", "message", "data"};

// Where a value of the envelope ends: the envelope itself, each of its members, each member
// of its error object.
enum Slot : std::size_t { kWhole = 0, kEnvelopeMember = 1, kErrorMember = 5, kSlots = 8 };

// A pointer into the reply that leaves word of how far the parser has read, so that a value
// can be placed in the text when the record reader finds something wrong with it.
class Cursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Cursor(const char* at, const char** read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  Cursor& operator++() {
    *read_ = ++at_;
    return *this;
  }
  Cursor operator++(int) {
    Cursor before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Cursor& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** read_;
};

// "line 2 column 7": where the byte at `offset` stands; past the end, where the last byte
// stands (column 0 on an empty line).
std::string line_and_column(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t column = before.size() - line_start + (offset < text.size() ? 1 : 0);
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// The byte at `offset` as a reader of the error would want to see it.
std::string describe_byte(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "end of input";
  const auto c = static_cast<unsigned char>(text[offset]);
  constexpr char kHex[] = "0123456789ABCDEF";
  if (c < 0x20 || c == 0x7f)
    return std::string("control character U+00") + kHex[c >> 4] + kHex[c & 0xf];
  const std::size_t length = utf8_sequence_length(text, offset);
  if (length == 0) return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xf];
  return "'" + std::string(text.substr(offset, length)) + "'";
}

// Builds the document like nlohmann's own DOM parser, and on the way notes where each value
// of the envelope ends and rejects a listed key that occurs twice in the envelope or in its
// error object. Inside "result" and "data" a repeated key simply keeps its later value.
class EnvelopeReader {
 public:
  EnvelopeReader(Value& root, std::string_view text) : dom_(root, false), text_(text) {}

  // nlohmann's own JSON parser, called as Value::sax_parse calls it for JSON text; called
  // directly, it leaves out the readers of the binary formats (CBOR, MessagePack, ...) that
  // sax_parse would compile in beside it.
  bool parse() {
    using Adapter = nlohmann::detail::iterator_input_adapter<Cursor>;
    return nlohmann::detail::parser<Value, Adapter>(
               // The reader is given the text's end, so it needs no terminating NUL.
               // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
               Adapter(Cursor(text_.data(), &read_), Cursor(text_.data() + text_.size(), &read_)))
        .sax_parse(this);
  }

  // Why parse() failed.
  std::string failure;
  // The offset of the last byte of each value of the envelope, to place what is wrong with it.
  std::array<std::size_t, kSlots> ends{};

  bool null() { return value() && dom_.null() && ended(); }
  bool boolean(bool v) { return value() && dom_.boolean(v) && ended(); }
  bool number_integer(Value::number_integer_t v) {
    return value() && dom_.number_integer(v) && ended_number();
  }
  bool number_unsigned(Value::number_unsigned_t v) {
    return value() && dom_.number_unsigned(v) && ended_number();
  }
  bool number_float(Value::number_float_t v, const std::string& s) {
    return value() && dom_.number_float(v, s) && ended_number();
  }
  bool string(std::string& v) { return value() && dom_.string(v) && ended(); }
  bool binary(Value::binary_t& v) { return value() && dom_.binary(v) && ended(); }

  bool start_object(std::size_t n) { return value() && open(true) && dom_.start_object(n); }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object() && ended();
  }
  bool start_array(std::size_t n) { return value() && open(false) && dom_.start_array(n); }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array() && ended();
  }

  bool key(std::string& k) {
    Frame& frame = frames_.back();
    frame.key = k;
    if (frame.kind != Kind::Other) {
      const auto listed = frame_keys(frame);
      for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] != k) continue;
        if (frame.seen & (1u << i)) {
          failure = "duplicate key \"" + k + "\" at " + line_and_column(text_, last_read());
          return false;
        }
        frame.seen |= 1u << i;
      }
    }
    return dom_.key(k);
  }

  // `position` counts the bytes the parser read, the one it stopped at included.
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    const std::size_t offset = position == 0 ? 0 : position - 1;
    // The one error that is not about a byte: a number too large for a double.
    constexpr int kNumberOverflow = 406;
    failure = e.id == kNumberOverflow ? "number " + token + " is out of range"
                                      : "unexpected " + describe_byte(text_, offset);
    failure += " at " + line_and_column(text_, offset);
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

  static std::span<const std::string_view> frame_keys(const Frame& frame) {
    if (frame.kind == Kind::Envelope) return kEnvelopeKeys;
    return kErrorKeys;
  }

  std::size_t last_read() const {
    return static_cast<std::size_t>(read_ - text_.data()) - (read_ > text_.data() ? 1 : 0);
  }

  // Called before every value: advances the position of the enclosing array.
  bool value() {
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
    return true;
  }

  // Called after every value: notes where it ended, if it is one of the envelope's.
  bool ended(std::size_t last) {
    if (frames_.empty()) {
      ends[kWhole] = last;
      return true;
    }
    const Frame& frame = frames_.back();
    if (frame.kind == Kind::Other) return true;
    const auto listed = frame_keys(frame);
    std::size_t i = frame.is_object ? 0 : frame.index - 1;
    if (frame.is_object) {
      while (i < listed.size() && listed[i] != frame.key) ++i;
    }
    if (i < listed.size()) {
      ends[(frame.kind == Kind::Envelope ? kEnvelopeMember : kErrorMember) + i] = last;
    }
    return true;
  }
  bool ended() { return ended(last_read()); }
  // The parser reads one byte past a number to see that it is over, unless the text ends.
  bool ended_number() {
    const std::size_t last = last_read();
    const char c = text_[last];
    const bool digit_or_sign =
        (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    return ended(digit_or_sign ? last : last - 1);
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
    frame.kind = kind;
    frames_.push_back(std::move(frame));
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  std::string_view text_;
  const char* read_ = text_.data();
  std::vector<Frame> frames_;
};

// The offset of the last byte of the value that a record failure is about: the envelope,
// one of its members, or one of its error object's members.
std::size_t failure_offset(const EnvelopeReader& reader, std::string_view where) {
  if (where.empty()) return reader.ends[kWhole];
  for (std::size_t i = 0; i < kEnvelopeKeys.size(); ++i) {
    if (where == kEnvelopeKeys[i]) return reader.ends[kEnvelopeMember + i];
  }
  constexpr std::string_view kErrorPrefix = "error.";
  if (where.starts_with(kErrorPrefix)) where.remove_prefix(kErrorPrefix.size());
  for (std::size_t i = 0; i < kErrorKeys.size(); ++i) {
    if (where == kErrorKeys[i]) return reader.ends[kErrorMember + i];
  }
  return reader.ends[kWhole];
}

OpenRpcError unreadable(std::string why) {
  return OpenRpcError::Deserialization{"Failed to parse response: " + std::move(why)};
}

}  // namespace

std::expected<json::Value, OpenRpcError> parse_rpc_result(std::string_view text) {
  Value document;
  EnvelopeReader reader(document, text);
  if (!reader.parse()) return std::unexpected(unreadable(std::move(reader.failure)));

  JsonRpcResponse envelope;
  try {
    json::detail::read_value(document, envelope, json::detail::Path{});
  } catch (const json::detail::JsonFailure& failure) {
    return std::unexpected(unreadable(
        failure.text() + " at " + line_and_column(text, failure_offset(reader, failure.where))));
  }
  if (envelope.error) {
    auto& error = *envelope.error;
    return std::unexpected(
        OpenRpcError::RpcError{error.code, std::move(error.message), std::move(error.data)});
  }
  if (!envelope.result) {
    return std::unexpected(
        OpenRpcError::InvalidResponse{"Response contains neither result nor error"});
  }
  return std::move(*envelope.result);
}

}  // namespace kwel::openrpc
