// The one reader of JSON text in the libraries, on nlohmann's public SAX interface: it builds
// the value, refuses nesting deeper than kMaxDepth, and words what is wrong with a text the
// same way wherever a text is read. A caller that needs to know more about the text's outer
// levels (the reply envelope) watches the structure as it goes by.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kwel/openrpc/json_record.hpp"
#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc::json::detail {

// "line 2 column 7": where the byte at `offset` stands; past the end, where the last byte
// stands (column 0 on an empty line).
inline std::string line_and_column(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t column = before.size() - line_start + (offset < text.size() ? 1 : 0);
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// The byte at `offset` as a reader of the error would want to see it.
inline std::string describe_byte(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "end of input";
  const auto c = static_cast<unsigned char>(text[offset]);
  constexpr char kHex[] = "0123456789ABCDEF";
  if (c < 0x20 || c == 0x7f)
    return std::string("control character U+00") + kHex[c >> 4] + kHex[c & 0xf];
  const std::size_t length = utf8_sequence_length(text, offset);
  if (length == 0) return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xf];
  return "'" + std::string(text.substr(offset, length)) + "'";
}

// What is wrong where nlohmann's parser stopped: `position` counts the bytes it read, the one
// it stopped at included.
inline std::string parse_failure(std::string_view text, std::size_t position,
                                 const std::string& token, const Value::exception& e) {
  const std::size_t offset = position == 0 ? 0 : position - 1;
  // The one error that is not about a byte: a number too large for a double.
  constexpr int kNumberOverflow = 406;
  std::string failure = e.id == kNumberOverflow ? "number " + token + " is out of range"
                                                : "unexpected " + describe_byte(text, offset);
  return failure + " at " + line_and_column(text, offset);
}

inline std::string too_deep(std::string_view text, std::size_t offset) {
  return "nesting deeper than " + std::to_string(kMaxDepth) + " levels at " +
         line_and_column(text, offset);
}

// A pointer into the text that leaves word of how far the parser has read, so that a value
// can be placed in the text after the fact.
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

// A watch that is told nothing: the text is read as a plain value.
struct Unwatched {
  static void value() {}
  static void opened(bool /*is_object*/) {}
  static void closed() {}
  static void ended(std::size_t /*last*/) {}
  static bool key(const std::string& /*key*/, std::size_t /*at*/, std::string& /*failure*/) {
    return true;
  }
};

// Reads a JSON text into a value. The Watch is told, in the order the text holds them:
// value() before every value, opened() when it is an array or object and closed() at its
// end, key() for each member's key (it may refuse one, saying why in `failure`), and ended()
// with the offset of each value's last byte. A reader that `builds` nothing only reads the
// text, refusing it as it would, at the cost of its nesting.
template <class Watch, bool builds = true>
class TextReader {
 public:
  TextReader(std::string_view text, Watch& watch) : text_(text), watch_(watch) {}

  // Reads the whole text into `root`; false when it is unreadable, with `failure` saying why.
  bool read(Value& root) {
    root_ = &root;
    // The parser is given the text's end, so it needs no terminating NUL.
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    const char* begin = text_.data();
    return Value::sax_parse(Cursor(begin, &read_), Cursor(begin + text_.size(), &read_), this,
                            Value::input_format_t::json, /*strict=*/true);
  }

  std::string failure;

  // nlohmann's SAX interface.
  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Value::number_integer_t v) { return number(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return number(v); }
  bool number_float(Value::number_float_t v, const Value::string_t& /*text*/) { return number(v); }
  // The parser reuses its buffer for the next token, so the string can be taken over.
  bool string(Value::string_t& v) { return scalar(std::move(v)); }
  bool binary(Value::binary_t& v) { return scalar(Value::binary(std::move(v))); }
  bool start_object(std::size_t /*size*/) { return open(Value::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(Value::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Value::string_t& k) {
    if (!watch_.key(k, last_read(), failure)) return false;
    // A key given twice names the same member, which keeps the later value.
    if constexpr (builds) member_ = &open_.back()->get_ref<Object&>()[std::move(k)];
    return true;
  }
  bool parse_error(std::size_t position, const std::string& token, const Value::exception& e) {
    failure = parse_failure(text_, position, token, e);
    return false;
  }

 private:
  // The offset of the last byte the parser read.
  std::size_t last_read() const {
    return static_cast<std::size_t>(read_ - text_.data()) - (read_ > text_.data() ? 1 : 0);
  }

  template <class V>
  bool scalar(V&& v) {
    watch_.value();
    place(std::forward<V>(v));
    watch_.ended(last_read());
    return true;
  }

  // The parser reads one byte past a number to see that it is over, unless the text ends.
  template <class V>
  bool number(V v) {
    watch_.value();
    place(v);
    const std::size_t last = last_read();
    const char c = text_[last];
    const bool digit_or_sign =
        (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    watch_.ended(digit_or_sign ? last : last - 1);
    return true;
  }

  bool open(Value::value_t type) {
    watch_.value();
    if (open_.size() == kMaxDepth) {
      failure = too_deep(text_, last_read());
      return false;
    }
    watch_.opened(type == Value::value_t::object);
    if constexpr (builds) {
      open_.push_back(place(Value(type)));
    } else {
      open_.push_back(nullptr);
    }
    return true;
  }

  bool close() {
    open_.pop_back();
    watch_.closed();
    watch_.ended(last_read());
    return true;
  }

  // Puts a value where the text has it: the root, the next element of the open array, or
  // the member whose key came last. Gives where it is now.
  template <class V>
  Value* place(V&& v) {
    if constexpr (!builds) {
      return nullptr;
    } else {
      if (open_.empty()) {
        *root_ = Value(std::forward<V>(v));
        return root_;
      }
      Value& container = *open_.back();
      if (container.is_array()) {
        auto& elements = container.get_ref<Value::array_t&>();
        elements.emplace_back(std::forward<V>(v));
        return &elements.back();
      }
      *member_ = Value(std::forward<V>(v));
      return member_;
    }
  }

  std::string_view text_;
  Watch& watch_;
  const char* read_ = text_.data();
  Value* root_ = nullptr;
  std::vector<Value*> open_;  // the arrays and objects being read, the innermost last
  Value* member_ = nullptr;   // in an object: where the value of the last key goes
};

}  // namespace kwel::openrpc::json::detail
