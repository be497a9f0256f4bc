// The JSON record layer: every request and reply record of the kwel libraries is declared
// once, with Boost.Describe, and read and written by the one generic reader and writer below.
//
// Declaring a record, next to the struct and in its namespace:
//
//   struct HealthOutput { std::optional<std::string> status; };
//   BOOST_DESCRIBE_STRUCT(HealthOutput, (), (status))
//
// Each listed member is the JSON key of the same name; keys are written in the order listed,
// which is kept the order of declaration. A member left out of the list does not compile.
// A key that cannot be a member name (a C++ keyword) is named beside the record:
//
//   constexpr auto record_keys(std::type_identity<DependencyDef>) {
//     return std::tuple{kwel::openrpc::json::field("requires", &DependencyDef::requires_)};
//   }
//
// The member's type says how the key behaves:
//   std::optional<T>  optional: left out when absent; missing or null reads as absent
//   anything else     required: always written; must be present and not null when read
//
// Value types: bool, std::int64_t (strict: no 2.0, no 1e3, nothing outside the signed
// 64-bit range), std::uint64_t, double (written in shortest round-trip form, non-finite as
// null), std::string, Value (any JSON, written with object members sorted by key at every
// depth), RawValue and RawObject (any JSON or an object, kept as text), std::vector<T>,
// std::map<std::string, T>, and nested records. A record may also be
// read from a JSON array holding its values in declaration order; a record that declares
// `record_array_min_length` also accepts an array that short, its missing values absent.
#pragma once

#include <bit>
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kwel::openrpc::json {

// A dynamic JSON value. Objects keep their members sorted by key (byte order).
using Value = nlohmann::json;
// An object map: string keys, dynamic values.
using Object = Value::object_t;

// How deeply arrays and objects may nest in a JSON text that is read, counting the outermost
// one as the first level. Copying, comparing and printing a value recurse once per level,
// so a peer that could nest without bound could overflow the stack; every reader refuses a
// deeper text instead.
inline constexpr std::size_t kMaxDepth = 512;

// Reads a JSON text into a value: exactly one value, only whitespace after it, nested at
// most kMaxDepth deep. A repeated key keeps its later value. The error text says what is
// wrong and ends with the line and column where it is.
std::expected<Value, std::string> parse_value(std::string_view text);

// Whether a text reads as parse_value reads it, without building the value: the error is the
// one parse_value would give.
std::expected<void, std::string> check_text(std::string_view text);

// Writes a JSON text as the value it reads as prints: compact, every object's members sorted
// by key (byte order) at every depth, a key given twice keeping its later value, integers in
// decimal and real numbers in nlohmann's shortest form. No value is built: memory follows
// the text, whatever its shape. Fails where parse_value fails, with the same text.
std::expected<std::string, std::string> sorted_text(std::string_view text);

// The same with real numbers as the writer writes a Value's: the shortest text that reads
// back the same, with ".0" kept on a whole one.
std::expected<std::string, std::string> written_text(std::string_view text);

// A JSON value kept as the text it arrived as, and read only where something needs to look
// into it: a value that is carried but not shown costs its text and no more. Written, it is
// its sorted_text. RawObject holds an object.
struct RawValue {
  std::string text;
};
struct RawObject {
  std::string text;
};

// The member `key` of a raw object (its later value when given twice), when it is a string,
// a number, a boolean or null; nothing when it is missing, an array or an object, or the text
// is no object.
std::optional<Value> scalar_member(std::string_view object, std::string_view key);

template <class C, class T>
struct Field {
  std::string_view key;
  T C::* member;
};

template <class C, class T>
constexpr Field<C, T> field(std::string_view key, T C::* member) {
  return {key, member};
}

template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

// A record with no fields: the params of methods that take none. Written as {}.
struct Empty {};
BOOST_DESCRIBE_STRUCT(Empty, (), ())

namespace detail {

// Whether T is Of<...>: an optional, a vector, a reference wrapper.
template <class T, template <class...> class Of>
struct is_a : std::false_type {};
template <template <class...> class Of, class... A>
struct is_a<Of<A...>, Of> : std::true_type {};
template <class T>
using is_optional = is_a<T, std::optional>;
template <class T>
using is_vector = is_a<T, std::vector>;
template <class T>
using is_reference_wrapper = is_a<T, std::reference_wrapper>;
template <class T>
inline constexpr bool is_raw = std::is_same_v<T, RawValue> || std::is_same_v<T, RawObject>;
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
template <class T>
struct is_string_map<std::map<std::string, T, std::less<>>> : std::true_type {};

template <class A, class B>
constexpr bool same_member(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

// Stands in for any member's value in an aggregate initialisation that is only checked, never
// run. (Defined all the same: a member whose type is local to a file would otherwise name a
// conversion that no file could define.)
struct AnyMember {
  template <class M>
  operator M&() const&& {
    std::unreachable();
  }
};

template <class T, std::size_t... index>
constexpr bool takes_values(std::index_sequence<index...>) {
  return requires { T{(static_cast<void>(index), AnyMember{})...}; };
}

// Whether the aggregate T has exactly `count` members: that many values initialise it, and
// one more is too many. Two checks per record, where counting its members would take many.
template <class T, std::size_t count>
inline constexpr bool has_members =
    std::is_aggregate_v<T> && takes_values<T>(std::make_index_sequence<count>{}) &&
    !takes_values<T>(std::make_index_sequence<count + 1>{});

template <class T, class... D>
struct Described {
  template <class M>
  static constexpr bool has(M member) {
    return (same_member(D::pointer, member) || ...);
  }

  // The JSON key of member E: its name, unless the record names another key for it.
  template <class E>
  static constexpr std::string_view key() {
    std::string_view name = E::name;
    if constexpr (requires { record_keys(std::type_identity<T>{}); }) {
      std::apply(
          [&](const auto&... named) {
            ((name = same_member(named.member, E::pointer) ? named.key : name), ...);
          },
          record_keys(std::type_identity<T>{}));
    }
    return name;
  }

  static constexpr auto fields() {
    static_assert(has_members<T, sizeof...(D)>,
                  "list every member of the record in its BOOST_DESCRIBE_STRUCT");
    if constexpr (requires { record_keys(std::type_identity<T>{}); }) {
      static_assert(std::apply([](const auto&... named) { return (has(named.member) && ...); },
                               record_keys(std::type_identity<T>{})),
                    "record_keys names a member that is not described");
    }
    return std::tuple{field(key<D>(), D::pointer)...};
  }
};

template <class T, template <class...> class L, class... D>
constexpr auto described(L<D...>) -> Described<T, D...>;

// The (key, member) pairs of a record, in the order its description lists them.
template <Record T>
inline constexpr auto record_fields = decltype(described<T>(
    boost::describe::describe_members<T, boost::describe::mod_public>{}))::fields();

// How many bytes from `at` on can stand in a JSON string as they are: ASCII, no control
// character, no quote, no backslash. Strings are mostly such bytes, so the writer and the
// scanner step over them a word at a time, with the usual "has a byte below n" tricks; the
// lowest flagged byte of a word is always a true one.
inline std::size_t plain_string_run(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  std::size_t i = at;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof(w));
    const std::uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) |
                                  zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\'));
    if (special != 0) return i + static_cast<std::size_t>(std::countr_zero(special)) / 8 - at;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return i - at;
}

// Thrown inside the writer and reader only; the public functions below turn it into a value.
struct JsonFailure {
  std::string what;   // what is wrong
  std::string where;  // the path of the value it is wrong about; empty for the whole value
  std::string text() const { return where.empty() ? what : where + ": " + what; }
};

// ---- writing -------------------------------------------------------------------------------

void write_string(std::string& out, std::string_view text);  // escapes; rejects bad UTF-8
void write_double(std::string& out, double value);
void write_int(std::string& out, std::int64_t value);
void write_uint(std::string& out, std::uint64_t value);
void write_dynamic(std::string& out, const Value& value);
void write_raw(std::string& out, std::string_view text);

template <class T>
void write_value(std::string& out, const T& value);

template <Record T>
void write_record(std::string& out, const T& record) {
  out.push_back('{');
  bool first = true;
  std::apply(
      [&]([[maybe_unused]] const auto&... fields) {
        [[maybe_unused]] auto one = [&](const auto& f) {
          const auto& member = record.*(f.member);
          using M = std::remove_cvref_t<decltype(member)>;
          if constexpr (is_optional<M>::value) {
            if (!member.has_value()) return;
          }
          if (!first) out.push_back(',');
          first = false;
          write_string(out, f.key);
          out.push_back(':');
          if constexpr (is_optional<M>::value) {
            write_value(out, *member);
          } else {
            write_value(out, member);
          }
        };
        (one(fields), ...);
      },
      record_fields<T>);
  out.push_back('}');
}

template <class T>
void write_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    write_int(out, value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    write_uint(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    write_double(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_string(out, value);
  } else if constexpr (std::is_same_v<T, Value>) {
    write_dynamic(out, value);
  } else if constexpr (is_raw<T>) {
    write_raw(out, value.text);
  } else if constexpr (is_vector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      write_value(out, element);
    }
    out.push_back(']');
  } else if constexpr (is_string_map<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, element] : value) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_value(out, element);
    }
    out.push_back('}');
  } else if constexpr (is_reference_wrapper<T>::value) {
    write_value(out, value.get());
  } else if constexpr (Record<T>) {
    write_record(out, value);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be written as JSON");
  }
}

// ---- reading -------------------------------------------------------------------------------

// Where in the document a value sits, for error texts: "models[3].id".
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;
  std::string str() const;
};

[[noreturn]] void fail_type(const Value& found, std::string_view expected, const Path& path);
[[noreturn]] void fail_missing(std::string_view key, const Path& path);
[[noreturn]] void fail_length(std::size_t found, std::size_t expected, const Path& path);
std::int64_t read_int(const Value& v, const Path& path);
std::uint64_t read_uint(const Value& v, const Path& path);
double read_double(const Value& v, const Path& path);
std::string read_raw(const Value& v, bool object, const Path& path);

template <class T>
void read_value(Value& v, T& out, const Path& path);

template <class M>
void read_member(Value* v, M& out, std::string_view key, const Path& parent) {
  Path here{&parent, key};
  if constexpr (is_optional<M>::value) {
    if (v == nullptr || v->is_null()) {
      out.reset();
      return;
    }
    out.emplace();
    read_value(*v, *out, here);
  } else {
    if (v == nullptr || v->is_null()) fail_missing(key, parent);
    read_value(*v, out, here);
  }
}

template <Record T>
void read_record(Value& v, T& out, const Path& path) {
  constexpr const auto& fields = record_fields<T>;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  if (v.is_object()) {
    auto& object = v.get_ref<Object&>();
    std::apply(
        [&]([[maybe_unused]] const auto&... f) {
          [[maybe_unused]] auto one = [&](const auto& fd) {
            auto it = object.find(fd.key);
            read_member(it == object.end() ? nullptr : &it->second, out.*(fd.member), fd.key, path);
          };
          (one(f), ...);
        },
        fields);
  } else if (v.is_array()) {
    auto& array = v.get_ref<Value::array_t&>();
    std::size_t least = count;
    if constexpr (requires { record_array_min_length(std::type_identity<T>{}); }) {
      least = record_array_min_length(std::type_identity<T>{});
    }
    if (array.size() < least || array.size() > count) fail_length(array.size(), count, path);
    std::size_t i = 0;
    std::apply(
        [&]([[maybe_unused]] const auto&... f) {
          [[maybe_unused]] auto one = [&](const auto& fd) {
            Value* element = i < array.size() ? &array[i] : nullptr;
            ++i;
            read_member(element, out.*(fd.member), fd.key, path);
          };
          (one(f), ...);
        },
        fields);
  } else {
    fail_type(v, "an object", path);
  }
}

template <class T>
void read_value(Value& v, T& out, const Path& path) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) fail_type(v, "a boolean", path);
    out = v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = read_int(v, path);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out = read_uint(v, path);
  } else if constexpr (std::is_same_v<T, double>) {
    out = read_double(v, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) fail_type(v, "a string", path);
    out = std::move(v.get_ref<std::string&>());
  } else if constexpr (std::is_same_v<T, Value>) {
    out = std::move(v);
  } else if constexpr (is_raw<T>) {
    out.text = read_raw(v, std::is_same_v<T, RawObject>, path);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) fail_type(v, "an array", path);
    auto& array = v.get_ref<Value::array_t&>();
    out.clear();
    out.resize(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
      read_value(array[i], out[i], Path{&path, {}, i, true});
    }
  } else if constexpr (is_string_map<T>::value) {
    if (!v.is_object()) fail_type(v, "an object", path);
    out.clear();
    for (auto& [key, element] : v.get_ref<Object&>()) {
      read_value(element, out[key], Path{&path, key});
    }
  } else if constexpr (Record<T>) {
    read_record(v, out, path);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

}  // namespace detail

// Writes a value (usually a record) as compact JSON. Fails only on a string that is not
// valid UTF-8; the error text says at which byte of it.
template <class T>
std::expected<std::string, std::string> to_json(const T& value) {
  std::string out;
  try {
    detail::write_value(out, value);
  } catch (detail::JsonFailure& failure) {
    return std::unexpected(std::move(failure.what));
  }
  return out;
}

// Reads a value (usually a record) out of a parsed document. The document is consumed:
// strings and nested values are moved, not copied.
template <class T>
std::expected<T, std::string> from_value(Value&& value) {
  T out{};
  try {
    detail::read_value(value, out, detail::Path{});
  } catch (detail::JsonFailure& failure) {
    return std::unexpected(failure.text());
  }
  return out;
}

}  // namespace kwel::openrpc::json
