#include "kwel/openrpc/json_scan.hpp"

#include <utf8/unchecked.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace kwel::openrpc::json::detail {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Scanner::skip() {
  space();
  switch (peek()) {
    case '{':
      return object([this](std::string_view) { return skip(); });
    case '[':
      return array([this] { return skip(); });
    case '"': {
      std::string_view text;
      std::string buffer;
      return string(text, buffer);
    }
    case 't':
      return word("true");
    case 'f':
      return word("false");
    case 'n':
      return word("null");
    default: {
      // Even a number nobody reads must be one the exact reader can convert: it refuses the
      // whole text over a number too large for a double.
      Number n;
      Value converted;
      return number(n) && (checked_ || number_value(n, converted));
    }
  }
}

Value Scanner::kind_of_next() {
  switch (peek()) {
    case '{':
      return Value::object();
    case '[':
      return Value::array();
    case '"':
      return Value::string_t();
    case 't':
    case 'f':
      return true;
    case 'n':
      return nullptr;
    default: {
      // In a text that is JSON, the only number that does not convert is one too small for
      // a double, which the exact reader reads as a real number.
      const std::size_t at = at_;
      Number n;
      Value kind;
      if (!number(n) || !number_value(n, kind)) kind = 0.0;
      at_ = at;
      return kind;
    }
  }
}

bool Scanner::dynamic(Value& out) {
  space();
  switch (peek()) {
    case '{': {
      out = Value::object();
      auto& members = out.get_ref<Object&>();
      return object([&](std::string_view key) {
        Value element;
        if (!dynamic(element)) return false;
        members.insert_or_assign(std::string(key), std::move(element));  // the later one wins
        return true;
      });
    }
    case '[': {
      out = Value::array();
      auto& elements = out.get_ref<Value::array_t&>();
      return array([&] {
        elements.emplace_back();
        return dynamic(elements.back());
      });
    }
    case '"': {
      std::string text;
      if (!string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      bool flag = false;
      if (!value(flag)) return false;
      out = flag;
      return true;
    }
    case 'n':
      out = nullptr;
      return word("null");
    default: {
      Number n;
      return number(n) && number_value(n, out);
    }
  }
}

bool Scanner::string(std::string_view& text, std::string& buffer) {
  if (!take('"')) return false;
  const std::size_t start = at_;
  plain_run();
  if (take('"')) {
    text = text_.substr(start, at_ - start - 1);
    return true;
  }
  buffer.assign(text_.substr(start, at_ - start));
  if (!escaped_rest(buffer)) return false;
  text = buffer;
  return true;
}

bool Scanner::string(std::string& out) {
  std::string_view text;
  if (!string(text, out)) return false;
  if (text.data() != out.data()) out.assign(text);
  return true;
}

// The rest of a string from its first escape on, decoded into `out`.
bool Scanner::escaped_rest(std::string& out) {
  for (;;) {
    const std::size_t start = at_;
    plain_run();
    out.append(text_.substr(start, at_ - start));
    if (take('"')) return true;
    if (!take('\\') || at_ >= text_.size()) return false;  // the end, or a byte not allowed
    const char c = text_[at_++];
    // The escapes of one character, and the characters they stand for.
    constexpr std::string_view kEscapes = "\"\\/bfnrt";
    constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
    if (const auto simple = kEscapes.find(c); simple != std::string_view::npos) {
      out.push_back(kMeanings[simple]);
      continue;
    }
    if (c != 'u') return false;
    const auto unit = [this]() -> int {
      if (text_.size() - at_ < 4) return -1;
      int code = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_digit(text_[at_ + i]);
        if (digit < 0) return -1;
        code = code * 16 + digit;
      }
      at_ += 4;
      return code;
    };
    const int first = unit();
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    std::uint32_t code = static_cast<std::uint32_t>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
      // A high surrogate must be followed by its low one.
      if (!word("\\u")) return false;
      const int second = unit();
      if (second < 0xDC00 || second > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + static_cast<std::uint32_t>(second - 0xDC00);
    }
    // A whole character: a surrogate that stands alone was refused above.
    utf8::unchecked::append(code, std::back_inserter(out));
  }
}

bool Scanner::number(Number& out) {
  const std::size_t start = at_;
  const auto digits = [this] {
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > from;
  };
  out.negative = take('-');
  // A leading zero stands alone; any other integer part starts with 1 to 9.
  if (!take('0') && (peek() < '1' || peek() > '9' || !digits())) return false;
  if (take('.')) {
    out.integer = false;
    if (!digits()) return false;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++at_;
    out.integer = false;
    if (!take('+')) take('-');
    if (!digits()) return false;
  }
  out.text = text_.substr(start, at_ - start);
  return true;
}

namespace {

// Whether a number that is out of a double's range is too small for one, not too large: its
// first significant digit stands below the units. It is not zero, or it would be in range.
bool too_small(std::string_view number) {
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  std::int64_t place = first < point ? static_cast<std::int64_t>(point - first - 1)
                                     : -static_cast<std::int64_t>(first - point);
  if (e != std::string_view::npos) {
    std::size_t at = e + 1;
    const bool minus = number[at] == '-';
    if (number[at] == '-' || number[at] == '+') ++at;
    std::int64_t exponent = 0;  // past a billion its size no longer matters
    for (; at < number.size() && exponent < 1'000'000'000; ++at) {
      exponent = exponent * 10 + (number[at] - '0');
    }
    place += minus ? -exponent : exponent;
  }
  return place < 0;
}

}  // namespace

// Like the exact reader: an integer that fits 64 bits is kept as one (signed when negative,
// unsigned otherwise); any other number becomes the nearest double.
bool Scanner::number_value(const Number& number, Value& out) {
  const char* first = number.text.data();
  const char* last = first + number.text.size();
  if (number.integer) {
    if (number.negative) {
      std::int64_t v = 0;
      if (auto [end, ec] = std::from_chars(first, last, v); ec == std::errc{} && end == last) {
        out = v;
        return true;
      }
    } else {
      std::uint64_t v = 0;
      if (auto [end, ec] = std::from_chars(first, last, v); ec == std::errc{} && end == last) {
        out = v;
        return true;
      }
    }
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v);
  if (ec == std::errc::result_out_of_range && end == last && too_small(number.text)) {
    v = number.negative ? -0.0 : 0.0;  // as strtod, which the exact reader uses, makes it
  } else if (ec != std::errc{} || end != last) {
    return false;  // too large for a double: the exact reader refuses it, in its words
  }
  out = v;
  return true;
}

bool Scanner::number_value(const Number& number, double& out) {
  Value v;
  if (!number_value(number, v)) return false;
  out = v.get<double>();
  return true;
}

}  // namespace kwel::openrpc::json::detail

namespace kwel::openrpc::json {

std::optional<Value> scalar_member(std::string_view object, std::string_view key) {
  detail::Scanner scanner(object);
  std::optional<std::string_view> found;
  const bool read = scanner.object([&](std::string_view k) {
    std::string_view text;
    if (!scanner.raw(text)) return false;
    if (k == key) found = text;
    return true;
  });
  if (!read || !found || found->front() == '{' || found->front() == '[') return std::nullopt;
  auto value = parse_value(*found);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace kwel::openrpc::json
