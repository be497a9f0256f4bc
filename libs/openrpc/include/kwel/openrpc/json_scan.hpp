// Reading JSON text straight into records, without building a document first: the quick
// way for replies that are what they should be. The reader of json_record.hpp stays the one
// that decides what is wrong with a reply and says so. The scanner accepts only what that
// reader accepts, giving the same values, and declines everything else: any error, a key
// that occurs twice in one record, the array form of a record, a number it cannot convert
// exactly as that reader does, nesting deeper than kMaxDepth. A declined text is then read
// the exact way, so declining is never wrong, only slower.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kwel/openrpc/json_record.hpp"
#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc::json::detail {

class Scanner {
 public:
  // A scanner that does not keep what it reads only checks that the text reads: each array's
  // elements are read in turn into one spare, raw values are not copied and dynamic values
  // are stepped over, so checking costs no more than the largest element.
  explicit Scanner(std::string_view text, bool keep = true) : text_(text), keep_(keep) {}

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

  // Reads any value without keeping it.
  bool skip();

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

  template <class F>
  bool array(F&& element) {
    return sequence('[', ']', element);
  }

  template <class M>
  bool field(M& out);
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

template <Record T>
bool Scanner::record(T& out) {
  constexpr const auto& fields = record_fields<T>;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  static_assert(count <= 64, "a record has at most 64 fields");
  std::uint64_t seen = 0;
  const bool read = object([&](std::string_view key) {
    bool known = false;
    bool ok = true;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            const std::uint64_t bit = std::uint64_t{1} << index++;
            if (known || fd.key != key) return;
            known = true;
            ok = (seen & bit) == 0 && field(out.*(fd.member));
            seen |= bit;
          };
          (one(f), ...);
        },
        fields);
    return known ? ok : skip();
  });
  if (!read) return false;
  bool complete = true;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using M = std::remove_cvref_t<decltype(out.*(fd.member))>;
          if (!is_optional<M>::value && (seen & (std::uint64_t{1} << index)) == 0) complete = false;
          ++index;
        };
        (one(f), ...);
      },
      fields);
  return complete;
}

// Reads a JSON text as T (see Scanner for `keep`); false when the scanner declines.
template <class T>
bool scan_value(std::string_view text, T& out, bool keep = true) {
  Scanner scanner(text, keep);
  return scanner.value(out) && scanner.at_end();
}

// Reads a reply envelope that carries a result of type R and no error, the common reply.
// Everything else (an error object, a null or missing result, anything unusual) is declined
// and left to the exact reader.
template <class R>
std::optional<R> scan_rpc_result(std::string_view text) {
  Scanner scanner(text);
  std::optional<R> result;
  unsigned seen = 0;
  const auto once = [&seen](unsigned bit) {
    if (seen & bit) return false;
    seen |= bit;
    return true;
  };
  const bool read = scanner.object([&](std::string_view key) {
    if (key == "jsonrpc") {
      std::string version;
      return once(1) && scanner.value(version);
    }
    if (key == "result") {
      if (!once(2) || scanner.null()) return false;
      result.emplace();
      return scanner.value(*result);
    }
    if (key == "error") return once(4) && scanner.null();
    if (key == "id") {
      std::uint64_t id = 0;
      return once(8) && scanner.value(id);
    }
    return scanner.skip();
  });
  if (!read || (seen | 4) != 15 || !scanner.at_end()) return std::nullopt;
  return result;
}

// Gives each element of the JSON array `array`, as its text, to `each` in turn while it says
// go on. Nothing is kept, so memory stays at one element whatever the array's length: a
// caller that has checked the whole text walks a long list this way. False when `each`
// stops, or the text is not an array that reads.
template <class F>
bool each_element(std::string_view array, F&& each) {
  constexpr std::string_view blank = " \t\n\r";
  std::size_t at = array.find_first_not_of(blank);
  if (at == std::string_view::npos || array[at] != '[') return false;
  at = array.find_first_not_of(blank, at + 1);
  for (bool first = true; at != std::string_view::npos && array[at] != ']'; first = false) {
    if (!first && array[at++] != ',') return false;
    Scanner scanner(array.substr(at), false);
    std::string_view element;
    if (!scanner.raw(element) || !each(element)) return false;
    at = array.find_first_not_of(
        blank, static_cast<std::size_t>(element.data() + element.size() - array.data()));
  }
  return at != std::string_view::npos && Scanner(array.substr(at + 1)).at_end();
}

}  // namespace kwel::openrpc::json::detail
