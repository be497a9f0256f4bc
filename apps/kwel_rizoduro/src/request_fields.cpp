#include "request_fields.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "output.hpp"

namespace kwel::cli {
namespace {

namespace json = openrpc::json;
using rizoduro_sdk::AiChatInput;

// What a value of each field type must be, for the usage error. A field type without an entry
// here does not compile.
constexpr std::string_view takes(std::type_identity<std::int64_t>) {
  return "a whole number, such as 256";
}
constexpr std::string_view takes(std::type_identity<double>) {
  return "a number, such as 0.7";
}
constexpr std::string_view takes(std::type_identity<bool>) {
  return "true or false";
}
constexpr std::string_view takes(std::type_identity<std::string>) {
  return "any text";
}
constexpr std::string_view takes(std::type_identity<json::Value>) {
  return R"(JSON text, such as "a" or ["a","b"])";
}
constexpr std::string_view takes(std::type_identity<json::Object>) {
  return R"(a JSON object, such as {"a":1})";
}
constexpr std::string_view takes(std::type_identity<std::vector<json::Object>>) {
  return R"(a JSON array of objects, such as [{"a":1}])";
}
constexpr std::string_view takes(std::type_identity<std::map<std::string, double>>) {
  return R"(a JSON object of numbers, such as {"a":1.5})";
}
constexpr std::string_view takes(std::type_identity<std::vector<std::string>>) {
  return R"(a JSON array of strings, such as ["a","b"])";
}

// `text` read as a T: text as it stands, anything else as JSON text of that type, read by the
// same rules as a reply's (whole numbers only for an integer, true or false for a boolean).
template <class T>
std::optional<T> read_as(std::string_view text) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else {
    // Bounded in its nesting as a reply is, so that nothing later recurses through it
    // without bound.
    auto value = json::parse_value(text);
    if (!value) return std::nullopt;
    auto read = json::from_value<T>(std::move(*value));
    if (!read) return std::nullopt;
    return std::move(*read);
  }
}

// Calls visit(key, member) for each optional field of the request, in the record's order, with
// `member` the pointer to it.
template <class F>
void for_each_optional_field(F&& visit) {
  std::apply(
      [&](const auto&... fields) {
        const auto one = [&](const auto& field) {
          using M = std::remove_cvref_t<decltype(std::declval<AiChatInput&>().*(field.member))>;
          if constexpr (json::detail::is_optional<M>::value) visit(field.key, field.member);
        };
        (one(fields), ...);
      },
      json::detail::record_fields<AiChatInput>);
}

std::expected<void, std::string> set_field(AiChatInput& request, std::string_view key,
                                           std::string_view text) {
  std::optional<std::expected<void, std::string>> result;
  for_each_optional_field([&](std::string_view field, auto pointer) {
    if (field != key) return;
    auto& member = request.*pointer;
    using T = typename std::remove_cvref_t<decltype(member)>::value_type;
    if (member) {
      result = std::unexpected(std::string(key) + " is given twice; it takes one value");
      return;
    }
    member = read_as<T>(text);
    if (member) {
      result.emplace();
    } else {
      result = std::unexpected("--option " + std::string(key) + " takes " +
                               std::string(takes(std::type_identity<T>{})) + ", not '" +
                               std::string(text) + "'");
    }
  });
  if (result) return *result;
  return std::unexpected("--option takes one of the request's keys (" +
                         join(request_field_keys(), ", ") + "), not '" + std::string(key) + "'");
}

}  // namespace

std::vector<std::string_view> request_field_keys() {
  std::vector<std::string_view> keys;
  for_each_optional_field([&](std::string_view key, auto) { keys.push_back(key); });
  return keys;
}

std::expected<void, std::string> read_request_field(Words words, AiChatInput& request) {
  return set_field(request, words[0], words[1]);
}

std::expected<void, std::string> read_system(Words words, AiChatInput& request) {
  return set_field(request, "system", words.front());
}

}  // namespace kwel::cli
