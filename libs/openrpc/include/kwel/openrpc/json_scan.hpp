// Reading JSON text straight into records, without building a document first: the quick
// way for replies that are what they should be. The reader of json_record.hpp stays the one
// that decides what is wrong with a reply and says so. The scanner accepts only what that
// reader accepts, giving the same values, and declines everything else: any error, a number
// it cannot convert exactly as that reader does, nesting deeper than kMaxDepth. A key given
// twice in a record and the array form of a record are read as that reader reads them, so
// that a reply which reads costs no more than its text. A declined text is then read the
// exact way, so declining is never wrong, only slower. Where a text is JSON but not the
// record, a walk over it (why_not) finds that reader's first failure in its words, so that
// saying what is wrong costs no tree either.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kwel/openrpc/json_record.hpp"
#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc::json {
namespace detail {

class Scanner {
 public:
  // A scanner that does not keep what it reads only checks that the text reads: each array's
  // elements are read in turn into one spare, raw values are not copied and dynamic values
  // are stepped over, so checking costs no more than the largest element.
  // A scanner over a text known to be JSON (`checked`) steps over numbers without converting
  // them.
  explicit Scanner(std::string_view text, bool keep = true, bool checked = false)
      : text_(text), keep_(keep), checked_(checked) {}

  // Reads one value into `out`; false when the scanner declines.
  template <class T>
  bool value(T& out);

  // Reads an object, calling member(key) for each member with the scanner placed before its
  // value; member reads the value and says whether to go on.
  template <class F>
  bool object(F&& member) {
    std::string buffer;
    return sequence('{', '}', [&] {
      std::string_view key;
      space();
      if (!string(key, buffer)) return false;
      space();
      return take(':') && member(key);
    });
  }

  // Reads an array, calling element() for each element with the scanner placed before it;
  // element reads it and says whether to go on.
  template <class F>
  bool array(F&& element) {
    return sequence('[', ']', element);
  }

  // Reads an object whose members of interest are `keys`, or its array form, which gives them
  // by position: item(index) reads the value of keys[index] and says whether to go on. Other
  // members of an object are stepped over; an array longer than the keys is declined.
  template <std::size_t count, class F>
  bool listed(const std::array<std::string_view, count>& keys, F&& item) {
    if (next() == '[') {
      std::size_t index = 0;
      return array([&] {
        const std::size_t at = index++;
        return at < count && item(at);
      });
    }
    return object([&](std::string_view key) {
      for (std::size_t index = 0; index < count; ++index) {
        if (key == keys[index]) return item(index);
      }
      return skip();
    });
  }

  // Reads a record member's value, in place of an earlier one (see below).
  template <class M>
  bool member(M& out, bool& refused);

  // Reads any value without keeping it.
  bool skip();

  // Steps over one value of a text that is JSON, failing as the exact reader fails to read
  // it as T: the same words, about the same place, the first in that reader's order.
  template <class T>
  void why(const Path& path);

  // How far the scanner has read.
  std::size_t offset() const { return at_; }

  // The first byte of the next value.
  char next() {
    space();
    return peek();
  }

  // Reads any value and gives its text, as it stands.
  bool raw(std::string_view& text) {
    space();
    const std::size_t start = at_;
    if (!skip()) return false;
    text = text_.substr(start, at_ - start);
    return true;
  }

  // The next value is null; it is consumed.
  bool null() {
    space();
    return word("null");
  }

  // Only whitespace is left.
  bool at_end() {
    space();
    return at_ == text_.size();
  }

 private:
  struct Number {
    std::string_view text;
    bool integer = true;
    bool negative = false;
  };

  // The frame that objects and arrays share: `open`, then items separated by commas, each read
  // by item(), then `close`; one level deeper while inside.
  template <class F>
  bool sequence(char open, char close, F&& item) {
    space();
    if (!take(open) || !enter()) return false;
    space();
    if (take(close)) return leave();
    for (;;) {
      if (!item()) return false;
      space();
      if (take(close)) return leave();
      if (!take(',')) return false;
    }
  }

  template <class M>
  bool field(M& out);
  template <class M>
  void why_member(std::string_view key, const Path& record);
  template <Record T>
  void why_record(const Path& path);
  // A value of the same kind as the next one, which it does not consume.
  Value kind_of_next();
  // Steps over the rest of a value that failed, from `at` at `depth`.
  void skip_from(std::size_t at, std::size_t depth) {
    at_ = at;
    depth_ = depth;
    skip();
  }
  template <Record T>
  bool record(T& out);
  bool dynamic(Value& out);
  bool string(std::string_view& text, std::string& buffer);
  bool string(std::string& out);
  bool escaped_rest(std::string& out);
  bool number(Number& out);
  bool number_value(const Number& number, Value& out);
  bool number_value(const Number& number, double& out);

  // Steps over characters that need no decoding; stops at a quote, a backslash, or a byte
  // that cannot stand in a string (a control character, invalid UTF-8).
  void plain_run() {
    while (at_ < text_.size()) {
      at_ += plain_string_run(text_, at_);
      if (at_ == text_.size() || static_cast<unsigned char>(text_[at_]) < 0x80) return;
      const std::size_t length = utf8_sequence_length(text_, at_);
      if (length == 0) return;
      at_ += length;
    }
  }
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool enter() { return ++depth_ <= kMaxDepth; }
  bool leave() {
    --depth_;
    return true;
  }

  std::string_view text_;
  bool keep_;
  bool checked_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
};

template <class T>
bool Scanner::value(T& out) {
  space();
  if constexpr (std::is_same_v<T, bool>) {
    if (word("true")) {
      out = true;
    } else if (word("false")) {
      out = false;
    } else {
      return false;
    }
    return true;
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
    // The exact reader takes only integers in range, and no "-0" as an unsigned one.
    Number n;
    if (!number(n) || !n.integer || (std::is_unsigned_v<T> && n.negative)) return false;
    const auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), out);
    return ec == std::errc{} && end == n.text.data() + n.text.size();
  } else if constexpr (std::is_same_v<T, double>) {
    Number n;
    return number(n) && number_value(n, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return string(out);
  } else if constexpr (std::is_same_v<T, Value>) {
    return keep_ ? dynamic(out) : skip();
  } else if constexpr (is_raw<T>) {
    std::string_view text;
    if (std::is_same_v<T, RawObject> && peek() != '{') return false;
    if (!raw(text)) return false;
    if (keep_) out.text.assign(text);
    return true;
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    typename T::value_type spare{};
    return array([&] {
      space();
      if constexpr (!std::is_same_v<typename T::value_type, Value>) {
        if (peek() == 'n') return false;  // a null element is for the exact reader to report
      }
      if (!keep_) {
        spare = {};
        return value(spare);
      }
      out.emplace_back();
      return value(out.back());
    });
  } else if constexpr (is_string_map<T>::value) {
    out.clear();
    return object([&](std::string_view key) {
      space();
      if constexpr (!std::is_same_v<typename T::mapped_type, Value>) {
        if (peek() == 'n') return false;
      }
      // A key given twice keeps its later value, whole.
      typename T::mapped_type element{};
      if (!value(element)) return false;
      if (keep_) out.insert_or_assign(std::string(key), std::move(element));
      return true;
    });
  } else if constexpr (Record<T>) {
    return record(out);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

template <class M>
bool Scanner::field(M& out) {
  space();
  if constexpr (is_optional<M>::value) {
    if (word("null")) {
      out.reset();
      return true;
    }
    out.emplace();
    return value(*out);
  } else {
    return peek() != 'n' && value(out);  // a null required value is for the exact reader
  }
}

// A member's value, read in place of what an earlier copy of its key gave: a key given twice
// keeps its later value, and the earlier one only has to be JSON. `refused` says whether this
// value is one the exact reader would not take as the member.
template <class M>
bool Scanner::member(M& out, bool& refused) {
  const std::size_t at = at_;
  const std::size_t depth = depth_;
  out = M{};
  refused = !field(out);
  if (!refused) return true;
  at_ = at;
  depth_ = depth;
  return skip();
}

// Calls f(field, index) for the fields of T in order, while it returns true.
template <Record T, class F>
bool each_field(F&& f) {
  std::size_t index = 0;
  return std::apply([&](const auto&... fd) { return (f(fd, index++) && ...); }, record_fields<T>);
}

template <Record T>
bool Scanner::record(T& out) {
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(record_fields<T>)>>;
  static_assert(count <= 64, "a record has at most 64 fields");
  std::uint64_t seen = 0;
  space();
  if (peek() == '[') {
    // The array form: the values in the order of the fields, the last ones perhaps left out.
    std::size_t length = 0;
    const bool read = array([&] {
      bool ok = false;
      each_field<T>([&](const auto& fd, std::size_t index) {
        if (index != length) return true;
        ok = field(out.*(fd.member));
        return false;
      });
      seen |= std::uint64_t{1} << (length++ % 64);
      return ok;  // an element past the last field is not ok
    });
    std::size_t least = count;
    if constexpr (requires { record_array_min_length(std::type_identity<T>{}); }) {
      least = record_array_min_length(std::type_identity<T>{});
    }
    if (!read || length < least) return false;
  } else {
    std::uint64_t refused = 0;
    const bool read = object([&](std::string_view key) {
      bool known = false;
      bool ok = true;
      each_field<T>([&](const auto& fd, std::size_t index) {
        if (fd.key != key) return true;
        known = true;
        const std::uint64_t bit = std::uint64_t{1} << index;
        bool wrong = false;
        ok = member(out.*(fd.member), wrong);
        seen |= bit;
        refused = wrong ? refused | bit : refused & ~bit;
        return false;
      });
      return known ? ok : skip();
    });
    if (!read || refused != 0) return false;
  }
  // Every required field has a value.
  return each_field<T>([&](const auto& fd, std::size_t index) {
    using M = std::remove_cvref_t<decltype(out.*(fd.member))>;
    return is_optional<M>::value || (seen & (std::uint64_t{1} << index)) != 0;
  });
}

template <class T>
void Scanner::why(const Path& path) {
  space();
  const Value kind = kind_of_next();
  if constexpr (std::is_same_v<T, bool>) {
    if (!kind.is_boolean()) fail_type(kind, "a boolean", path);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    read_int(kind, path);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    read_uint(kind, path);
  } else if constexpr (std::is_same_v<T, double>) {
    read_double(kind, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!kind.is_string()) fail_type(kind, "a string", path);
  } else if constexpr (is_raw<T>) {
    if (std::is_same_v<T, RawObject> && !kind.is_object()) fail_type(kind, "an object", path);
  } else if constexpr (is_vector<T>::value) {
    if (!kind.is_array()) fail_type(kind, "an array", path);
    std::size_t index = 0;
    array([&] {
      why<typename T::value_type>(Path{&path, {}, index++, true});
      return true;
    });
    return;
  } else if constexpr (is_string_map<T>::value) {
    if (!kind.is_object()) fail_type(kind, "an object", path);
    // The exact reader goes through the members in the order of their keys, each key's
    // later value; the first that fails is the one it reports.
    std::map<std::string, JsonFailure, std::less<>> failed;
    object([&](std::string_view key) {
      space();
      const std::size_t at = at_;
      const std::size_t depth = depth_;
      try {
        why<typename T::mapped_type>(Path{&path, key});
        if (auto it = failed.find(key); it != failed.end()) failed.erase(it);
      } catch (JsonFailure& failure) {
        failed.insert_or_assign(std::string(key), std::move(failure));
        skip_from(at, depth);
      }
      return true;
    });
    if (!failed.empty()) throw std::move(failed.begin()->second);
    return;
  } else if constexpr (Record<T>) {
    if (!kind.is_object() && !kind.is_array()) fail_type(kind, "an object", path);
    why_record<T>(path);
    return;
  }
  skip();
}

template <class M>
void Scanner::why_member(std::string_view key, const Path& record) {
  space();
  if (peek() == 'n') {
    if constexpr (!is_optional<M>::value) fail_missing(key, record);
    skip();
    return;
  }
  if constexpr (is_optional<M>::value) {
    why<typename M::value_type>(Path{&record, key});
  } else {
    why<M>(Path{&record, key});
  }
}

template <Record T>
void Scanner::why_record(const Path& path) {
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(record_fields<T>)>>;
  std::array<std::optional<JsonFailure>, count> failed;
  std::array<bool, count> seen{};
  // One member's value: its failure, if any, replaces what an earlier value of its key gave.
  const auto one = [&](const auto& fd, std::size_t index) {
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*(fd.member))>;
    space();
    const std::size_t at = at_;
    const std::size_t depth = depth_;
    seen[index] = true;
    try {
      why_member<M>(fd.key, path);
      failed[index].reset();
    } catch (JsonFailure& failure) {
      failed[index] = std::move(failure);
      skip_from(at, depth);
    }
  };
  std::size_t length = 0;
  if (peek() == '[') {
    array([&] {
      const bool listed = !each_field<T>([&](const auto& fd, std::size_t index) {
        if (index != length) return true;
        one(fd, index);
        return false;
      });
      if (!listed) skip();
      ++length;
      return true;
    });
    std::size_t least = count;
    if constexpr (requires { record_array_min_length(std::type_identity<T>{}); }) {
      least = record_array_min_length(std::type_identity<T>{});
    }
    if (length < least || length > count) fail_length(length, count, path);
  } else {
    object([&](std::string_view key) {
      const bool known = !each_field<T>([&](const auto& fd, std::size_t index) {
        if (fd.key != key) return true;
        one(fd, index);
        return false;
      });
      if (!known) skip();
      return true;
    });
  }
  // The exact reader reads the fields in their order and stops at the first that fails.
  each_field<T>([&](const auto& fd, std::size_t index) {
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*(fd.member))>;
    if (failed[index]) throw std::move(*failed[index]);
    if (!is_optional<M>::value && !seen[index]) fail_missing(fd.key, path);
    return true;
  });
}

// Why a JSON text does not read as T, in the exact reader's words; nothing when it does.
// The text must be JSON (see check_text).
template <class T>
std::optional<JsonFailure> why_not(std::string_view text) {
  Scanner scanner(text, false, true);
  try {
    scanner.why<T>(Path{});
  } catch (JsonFailure& failure) {
    return std::move(failure);
  }
  return std::nullopt;
}

// Reads a JSON text as T (see Scanner for `keep`); false when the scanner declines.
template <class T>
bool scan_value(std::string_view text, T& out, bool keep = true) {
  Scanner scanner(text, keep);
  return scanner.value(out) && scanner.at_end();
}

}  // namespace detail

// The text of the member of the object `text` that holds R's field `field`, as it stands
// ("null" when it is missing; the later one of a key given twice). Nothing when the text is
// not an object that reads, such as R in its array form, which a caller then reads whole.
template <Record R, class M>
std::optional<std::string_view> member_text(std::string_view text, M R::* field) {
  std::string_view key;
  std::apply(
      [&](const auto&... f) { ((key = detail::same_member(f.member, field) ? f.key : key), ...); },
      detail::record_fields<R>);
  detail::Scanner scanner(text, false);
  std::string_view found = "null";
  const bool read = scanner.object(
      [&](std::string_view member) { return member == key ? scanner.raw(found) : scanner.skip(); });
  if (!read || !scanner.at_end()) return std::nullopt;
  return found;
}

// Gives each element of the JSON array `array`, as its text, to `each` in turn while it says
// go on. Nothing is kept, so memory stays at one element whatever the array's length: a
// caller that has checked the whole text walks a long list this way. False when `each`
// stops, or the text is not an array that reads.
template <class F>
bool each_element(std::string_view array, F&& each) {
  detail::Scanner scanner(array, false);
  std::string_view element;
  return scanner.array([&] { return scanner.raw(element) && each(element); }) && scanner.at_end();
}

}  // namespace kwel::openrpc::json
