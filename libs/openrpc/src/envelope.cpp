#include "kwel/openrpc/envelope.hpp"

#include <array>
#include <span>

#include "json_text.hpp"

namespace kwel::openrpc {
namespace {

using json::Value;
using json::detail::line_and_column;

constexpr std::array<std::string_view, 4> kEnvelopeKeys{"jsonrpc", "result", "error", "id"};
constexpr std::array<std::string_view, 3> kErrorKeys{"code", "message", "data"};
constexpr std::size_t kErrorSlot = 2;  // "error" among the envelope's keys
constexpr std::size_t kUnlisted = kEnvelopeKeys.size();

// Where a value of the envelope ends: the envelope itself, each of its members, each member
// of its error object.
enum Slot : std::size_t { kWhole = 0, kEnvelopeMember = 1, kErrorMember = 5, kSlots = 8 };

// Watches the envelope and its error object as the reply is read: notes where each of their
// values ends, and refuses a listed key that occurs twice in either. Nothing deeper is
// watched; inside "result" and "data" a repeated key simply keeps its later value.
class EnvelopeWatch {
 public:
  explicit EnvelopeWatch(std::string_view text) : text_(text) {}

  // The offset of the last byte of each value of the envelope, to place what is wrong with it.
  std::array<std::size_t, kSlots> ends{};

  // In an array, each value is the next listed one.
  void value() {
    if (Level* level = watched(); level != nullptr && !level->is_object) {
      level->current = level->next_index++;
    }
  }

  void opened(bool is_object) {
    ++depth_;
    if (depth_ == 1) {
      levels_[0] = Level{.kind = Kind::Envelope, .is_object = is_object};
    } else if (depth_ == 2) {
      // The error object is the member "error", or the third element of the array form.
      const bool error_slot = levels_[0].current == kErrorSlot;
      levels_[1] =
          Level{.kind = error_slot ? Kind::ErrorObject : Kind::Other, .is_object = is_object};
    }
  }

  void closed() { --depth_; }

  bool key(const std::string& k, std::size_t at, std::string& failure) {
    Level* level = watched();
    if (level == nullptr) return true;
    const auto listed = listed_keys(*level);
    level->current = kUnlisted;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i] != k) continue;
      if (level->seen & (1u << i)) {
        failure = "duplicate key \"" + k + "\" at " + line_and_column(text_, at);
        return false;
      }
      level->seen |= 1u << i;
      level->current = i;
    }
    return true;
  }

  void ended(std::size_t last) {
    if (depth_ == 0) {
      ends[kWhole] = last;
      return;
    }
    const Level* level = watched();
    if (level == nullptr || level->current >= listed_keys(*level).size()) return;
    ends[(level->kind == Kind::Envelope ? kEnvelopeMember : kErrorMember) + level->current] = last;
  }

 private:
  enum class Kind { Other, Envelope, ErrorObject };
  struct Level {
    Kind kind = Kind::Other;
    bool is_object = false;
    std::size_t next_index = 0;       // arrays: the position of the next element
    std::size_t current = kUnlisted;  // the listed key whose value comes now
    unsigned seen = 0;                // the listed keys seen so far
  };

  // The envelope or its error object, when the values being read are its members.
  Level* watched() {
    if (depth_ == 0 || depth_ > levels_.size()) return nullptr;
    Level& level = levels_[depth_ - 1];
    return level.kind == Kind::Other ? nullptr : &level;
  }

  static std::span<const std::string_view> listed_keys(const Level& level) {
    if (level.kind == Kind::Envelope) return kEnvelopeKeys;
    return kErrorKeys;
  }

  std::string_view text_;
  std::size_t depth_ = 0;
  std::array<Level, 2> levels_{};
};

// The offset of the last byte of the value that a record failure is about: the envelope,
// one of its members, or one of its error object's members.
std::size_t failure_offset(const EnvelopeWatch& watch, std::string_view where) {
  if (where.empty()) return watch.ends[kWhole];
  for (std::size_t i = 0; i < kEnvelopeKeys.size(); ++i) {
    if (where == kEnvelopeKeys[i]) return watch.ends[kEnvelopeMember + i];
  }
  constexpr std::string_view kErrorPrefix = "error.";
  if (where.starts_with(kErrorPrefix)) where.remove_prefix(kErrorPrefix.size());
  for (std::size_t i = 0; i < kErrorKeys.size(); ++i) {
    if (where == kErrorKeys[i]) return watch.ends[kErrorMember + i];
  }
  return watch.ends[kWhole];
}

OpenRpcError unreadable(std::string why) {
  return OpenRpcError::Deserialization{"Failed to parse response: " + std::move(why)};
}

}  // namespace

std::expected<json::Value, OpenRpcError> parse_rpc_result(std::string_view text) {
  // The text is read once without building anything, and an envelope that does not read is
  // explained by a walk over its text, so that a refused reply costs no more than its text;
  // then the document is built from it.
  Value document;
  EnvelopeWatch watch(text);
  json::detail::TextReader<EnvelopeWatch, false> checker(text, watch);
  if (!checker.read(document)) return std::unexpected(unreadable(std::move(checker.failure)));
  const auto misread = [&](const json::detail::JsonFailure& failure) {
    return std::unexpected(unreadable(failure.text() + " at " +
                                      line_and_column(text, failure_offset(watch, failure.where))));
  };
  if (auto why = json::detail::why_not<JsonRpcResponse>(text)) return misread(*why);
  json::detail::Unwatched unwatched;
  json::detail::TextReader reader(text, unwatched);
  static_cast<void>(reader.read(document));  // it reads, as it did just now

  JsonRpcResponse envelope;
  try {
    json::detail::read_value(document, envelope, json::detail::Path{});
  } catch (const json::detail::JsonFailure& failure) {
    return misread(failure);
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
