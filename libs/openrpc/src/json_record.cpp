#include "kwel/openrpc/json_record.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utf8.h>

namespace kwel::openrpc::json {
namespace detail {

namespace {
constexpr char kHex[] = "0123456789abcdef";

std::string_view type_name(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a boolean";
    case Value::value_t::string: return "a string";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "an integer";
    case Value::value_t::number_float: return "a floating-point number";
    default: return "an unknown value";
  }
}

std::string at(const Path& path) {
  std::string where = path.str();
  return where.empty() ? std::string() : " at " + where;
}
}  // namespace

void write_string(std::string& out, std::string_view text) {
  if (auto bad = utf8::find_invalid(text.begin(), text.end()); bad != text.end()) {
    throw JsonFailure{"string is not valid UTF-8 (invalid byte at offset " +
                      std::to_string(bad - text.begin()) + ")"};
  }
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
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
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  out += digits;
  // Keep a written double recognisable as one: 3.0 stays "3.0", not "3".
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_int(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void write_uint(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void write_dynamic(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out += "null"; break;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: write_int(out, value.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: write_uint(out, value.get<std::uint64_t>()); break;
    case Value::value_t::number_float: write_double(out, value.get<double>()); break;
    case Value::value_t::string: write_string(out, value.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_dynamic(out, element);
      }
      out.push_back(']');
      break;
    }
    case Value::value_t::object: {
      // The object type is an ordered map, so members come out sorted by key.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : value.get_ref<const Object&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_dynamic(out, element);
      }
      out.push_back('}');
      break;
    }
    case Value::value_t::binary: throw JsonFailure{"binary values cannot be written as JSON"};
  }
}

std::string Path::str() const {
  std::string prefix = parent != nullptr ? parent->str() : std::string();
  if (is_index) return prefix + "[" + std::to_string(index) + "]";
  if (key.empty()) return prefix;
  return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

void fail_type(const Value& found, std::string_view expected, const Path& path) {
  throw JsonFailure{"invalid type: " + std::string(type_name(found)) + ", expected " +
                    std::string(expected) + at(path)};
}

void fail_missing(std::string_view key, const Path& path) {
  throw JsonFailure{"missing field `" + std::string(key) + "`" + at(path)};
}

void fail_length(std::size_t found, std::size_t expected, const Path& path) {
  throw JsonFailure{"invalid length " + std::to_string(found) + ", expected an array of " +
                    std::to_string(expected) + " elements" + at(path)};
}

std::int64_t read_int(const Value& v, const Path& path) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    throw JsonFailure{"invalid value: integer `" + std::to_string(u) +
                      "`, expected a signed 64-bit integer" + at(path)};
  }
  fail_type(v, "a signed 64-bit integer", path);
}

std::uint64_t read_uint(const Value& v, const Path& path) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    throw JsonFailure{"invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                      "`, expected an unsigned 64-bit integer" + at(path)};
  }
  fail_type(v, "an unsigned 64-bit integer", path);
}

double read_double(const Value& v, const Path& path) {
  if (!v.is_number()) fail_type(v, "a number", path);
  return v.get<double>();
}

}  // namespace detail

}  // namespace kwel::openrpc::json
