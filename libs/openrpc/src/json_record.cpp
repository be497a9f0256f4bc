/*
 * Turns JSON values into text and reads typed fields back out of them. The write functions append
 * to a string the caller owns, and write_dynamic walks a whole value, handing keys and scalars to
 * the smaller writers. The read functions check a value's kind and range before converting it. A
 * value that cannot be written or read raises JsonFailure, with the place in the document when a
 * Path is at hand, while parse_value and check_text return their error as a string.
 */
#include "kwel/openrpc/json_record.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "json_text.hpp"
#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc::json {
namespace detail {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// The article is part of each name because fail_type puts it straight into a sentence: "expected a
// number, found a string".
std::string_view type_name(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "a boolean";
    case Value::value_t::string:
      return "a string";
    case Value::value_t::array:
      return "an array";
    case Value::value_t::object:
      return "an object";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "an integer";
    case Value::value_t::number_float:
      return "a floating-point number";
    default:
      return "an unknown value";
  }
}

}  // namespace

// Bytes that need no escape are copied in runs: plain_from marks the first byte not yet copied,
// and valid multi-byte characters stay in the run unchanged. For a, newline, b the loop stops at
// 1, appends "a" and the escape, sets plain_from to 2, and the last append adds "b". Invalid UTF-8
// throws, and out may then hold a partial string.
void write_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t plain_from = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    i += plain_string_run(text, i);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        throw JsonFailure{"string is not valid UTF-8: invalid byte at offset " + std::to_string(i)};
      }
      i += length;
      continue;
    }
    // The pending run must go out before the escape, and plain_from then skips the escaped byte so
    // that it is not copied as well.
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.substr(plain_from));
  out.push_back('"');
}

void write_double(std::string& out, double value) {
  // JSON has no NaN or infinity. The null written instead does not read back through read_double,
  // which accepts numbers only.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters, so ec needs no check.
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  out += digits;
  // Keep a written double recognisable as one: 3.0 stays "3.0", not "3".
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_int(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void write_uint(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

namespace {

void write_scalar(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_integer:
      write_int(out, value.get<std::int64_t>());
      break;
    case Value::value_t::number_unsigned:
      write_uint(out, value.get<std::uint64_t>());
      break;
    case Value::value_t::number_float:
      write_double(out, value.get<double>());
      break;
    case Value::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      break;
    case Value::value_t::binary:
      throw JsonFailure{"binary values cannot be written as JSON"};
    default:
      out += "null";
      break;
  }
}

// An array or object being written: where its next element is.
struct OpenContainer {
  // Selects which pair of iterators below is in use; the other pair stays unset and must not be
  // compared.
  bool is_object = false;
  Value::array_t::const_iterator element, elements_end;
  Object::const_iterator member, members_end;
  bool first = true;
};

}  // namespace

// A peer can nest values as deep as its reply is long, so this walks with a stack of its
// own instead of recursing: a deep value costs heap, never the thread's stack.
void write_dynamic(std::string& out, const Value& value) {
  std::vector<OpenContainer> open;
  // The value to write in this round, or null when the innermost open container should carry on.
  // For [1,[2]] the outer array is pushed, 1 is written, the inner array is pushed on top, and
  // each closes once its iterator reaches the end.
  const Value* next = &value;
  for (;;) {
    if (next != nullptr) {
      if (next->is_array()) {
        const auto& array = next->get_ref<const Value::array_t&>();
        out.push_back('[');
        open.push_back({.element = array.begin(), .elements_end = array.end()});
      } else if (next->is_object()) {
        // The object type is an ordered map, so members come out sorted by key.
        const auto& object = next->get_ref<const Object&>();
        out.push_back('{');
        open.push_back({.is_object = true, .member = object.begin(), .members_end = object.end()});
      } else {
        write_scalar(out, *next);
      }
      next = nullptr;
    }
    // Reached with nothing open after a scalar at the root or after the outermost bracket has
    // closed.
    if (open.empty()) return;
    // Taken afresh each round, since a push_back may move the stack's elements.
    OpenContainer& top = open.back();
    const bool done =
        top.is_object ? top.member == top.members_end : top.element == top.elements_end;
    if (done) {
      out.push_back(top.is_object ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    if (top.is_object) {
      write_string(out, top.member->first);
      out.push_back(':');
      // The iterator moves on before the member's value is written, so a nested container returns
      // here to the next sibling.
      next = &(top.member++)->second;
    } else {
      next = &*top.element++;
    }
  }
}

// The text is parsed and printed again, so keys come out sorted and a repeated key keeps its last
// value. On failure nothing is appended.
void write_raw(std::string& out, std::string_view text) {
  auto sorted = sorted_text(text);
  if (!sorted) throw JsonFailure{"a raw value is not JSON: " + sorted.error()};
  out += *sorted;
}

// A value read the exact way has been built already; kept as text, it is written the way
// the text it came from would be.
std::string read_raw(const Value& v, bool object, const Path& path) {
  if (object && !v.is_object()) fail_type(v, "an object", path);
  // Prints without indentation. Bad UTF-8 is replaced here, where write_string would throw.
  return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Builds the text from the root down by following parent: key "a", index 2, key "b" gives
// "a[2].b". An empty key adds nothing.
std::string Path::str() const {
  std::string prefix = parent != nullptr ? parent->str() : std::string();
  if (is_index) return prefix + "[" + std::to_string(index) + "]";
  if (key.empty()) return prefix;
  return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

// Always throws, as do the two functions below; readers such as read_int rely on this and end
// without a return.
void fail_type(const Value& found, std::string_view expected, const Path& path) {
  throw JsonFailure{
      "expected " + std::string(expected) + ", found " + std::string(type_name(found)), path.str()};
}

void fail_missing(std::string_view key, const Path& path) {
  throw JsonFailure{"missing key \"" + std::string(key) + "\"", path.str()};
}

void fail_length(std::size_t found, std::size_t expected, const Path& path) {
  throw JsonFailure{"expected an array of " + std::to_string(expected) +
                        (expected == 1 ? " element, found " : " elements, found ") +
                        std::to_string(found),
                    path.str()};
}

std::int64_t read_int(const Value& v, const Path& path) {
  // is_number_integer is true for unsigned values too, hence the second test. A parsed 5 is stored
  // as unsigned and takes the next branch, where 9223372036854775808 is one too large. A real
  // number such as 3.0 is refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    throw JsonFailure{std::to_string(u) + " is out of range for a signed 64-bit integer",
                      path.str()};
  }
  fail_type(v, "a signed 64-bit integer", path);
}

std::uint64_t read_uint(const Value& v, const Path& path) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    throw JsonFailure{
        std::to_string(v.get<std::int64_t>()) + " is out of range for an unsigned 64-bit integer",
        path.str()};
  }
  fail_type(v, "an unsigned 64-bit integer", path);
}

double read_double(const Value& v, const Path& path) {
  // Integers are accepted too, but those beyond 2^53 may be rounded: 9007199254740993 becomes
  // 9007199254740992.
  if (!v.is_number()) fail_type(v, "a number", path);
  return v.get<double>();
}

}  // namespace detail

std::expected<Value, std::string> parse_value(std::string_view text) {
  Value value;
  detail::Unwatched unwatched;
  detail::TextReader reader(text, unwatched);
  if (!reader.read(value)) return std::unexpected(std::move(reader.failure));
  return value;
}

// Runs the same reader as parse_value but hands back only success or the failure message.
std::expected<void, std::string> check_text(std::string_view text) {
  Value unused;
  detail::Unwatched unwatched;
  detail::TextReader<detail::Unwatched, false> reader(text, unwatched);
  if (!reader.read(unused)) return std::unexpected(std::move(reader.failure));
  return {};
}

}  // namespace kwel::openrpc::json
