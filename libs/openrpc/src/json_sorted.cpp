// A JSON text printed as the value it reads as prints, without building that value: the
// output is written as the parser goes, and each object that arrives out of order is put in
// order where it was written, once its last member is in.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json_text.hpp"
#include "kwel/openrpc/json_record.hpp"

namespace kwel::openrpc::json {
namespace {

// The next byte of a key's text as write_string wrote it, from `at` (just past the opening
// quote, or past the byte before); -1 at the closing quote. Keys are ordered by these bytes,
// as a value orders them, not by their escaped form.
int key_byte(std::string_view written, std::size_t& at) {
  const char c = written[at];
  if (c == '"') return -1;
  ++at;
  if (c != '\\') return static_cast<unsigned char>(c);
  const char escape = written[at++];
  switch (escape) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u': {
      // write_string escapes only control characters this way: "\u00" and two hex digits.
      int code = 0;
      std::from_chars(written.data() + at + 2, written.data() + at + 4, code, 16);
      at += 4;
      return code;
    }
    default:  // a quote or a backslash
      return static_cast<unsigned char>(escape);
  }
}

// Whether the member written at `a` has a key that sorts before the one at `b`.
bool key_before(std::string_view a, std::string_view b) {
  std::size_t at_a = 1;
  std::size_t at_b = 1;
  for (;;) {
    const int x = key_byte(a, at_a);
    const int y = key_byte(b, at_b);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

// The object whose '{' is at out[start] and whose '}' ends `out`: its members are sorted by
// key, and of a key given twice only the later member stays. The members are found again in
// the written text, so an object in order costs nothing to keep track of; offsets within the
// object are of the smallest type that holds them.
template <class Offset>
void put_in_order(std::string& out, std::size_t start) {
  const std::string_view members(out.data() + start + 1, out.size() - start - 2);
  struct Member {
    Offset begin, end;
  };
  std::vector<Member> found;
  std::size_t depth = 0;
  std::size_t begin = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const char c = members[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      found.push_back({static_cast<Offset>(begin), static_cast<Offset>(i)});
      begin = i + 1;
    }
  }
  found.push_back({static_cast<Offset>(begin), static_cast<Offset>(members.size())});

  const auto text = [&](const Member& m) { return members.substr(m.begin, m.end - m.begin); };
  // Members of equal keys stay in the order of the text.
  std::ranges::sort(found, [&](const Member& a, const Member& b) {
    if (key_before(text(a), text(b))) return true;
    return !key_before(text(b), text(a)) && a.begin < b.begin;
  });
  std::string sorted;
  sorted.reserve(members.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Of equal keys the last in the text is the later one, which a value keeps.
    if (i + 1 < found.size() && !key_before(text(found[i]), text(found[i + 1]))) continue;
    if (!sorted.empty()) sorted.push_back(',');
    sorted += text(found[i]);
  }
  out.resize(start + 1);
  out += sorted;
  out.push_back('}');
}

// nlohmann's SAX interface, writing each value as it comes.
class SortedWriter {
 public:
  SortedWriter(std::string_view text, std::string& out) : text_(text), out_(out) {}

  bool write() {
    // The parser is given the text's end, so it needs no terminating NUL.
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    const char* begin = text_.data();
    return Value::sax_parse(detail::Cursor(begin, &read_),
                            detail::Cursor(begin + text_.size(), &read_), this,
                            Value::input_format_t::json, /*strict=*/true);
  }

  std::string failure;

  bool null() { return scalar("null"); }
  bool boolean(bool v) { return scalar(v ? "true" : "false"); }
  bool number_integer(Value::number_integer_t v) { return integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return integer(v); }
  // A real number is printed as a value prints it.
  bool number_float(Value::number_float_t v, const Value::string_t& /*text*/) {
    return scalar(Value(v).dump());
  }
  bool string(Value::string_t& v) {
    element();
    detail::write_string(out_, v);
    return true;
  }
  bool binary(Value::binary_t& /*v*/) { return false; }  // JSON text holds none
  bool start_object(std::size_t /*size*/) { return open('{', true); }
  bool start_array(std::size_t /*size*/) { return open('[', false); }
  bool end_object() {
    out_.push_back('}');
    const Open& object = open_.back();
    if (!object.in_order) {
      if (out_.size() - object.start <= std::numeric_limits<std::uint32_t>::max()) {
        put_in_order<std::uint32_t>(out_, object.start);
      } else {
        put_in_order<std::size_t>(out_, object.start);
      }
    }
    open_.pop_back();
    return true;
  }
  bool end_array() {
    out_.push_back(']');
    open_.pop_back();
    return true;
  }
  bool key(Value::string_t& k) {
    Open& object = open_.back();
    if (!object.empty) out_.push_back(',');
    // A key not after the one before it puts the object out of order; once it is, no key
    // needs keeping.
    if (object.in_order) {
      object.in_order = object.empty || object.last_key < k;
      object.last_key = object.in_order ? k : std::string();
    }
    object.empty = false;
    detail::write_string(out_, k);
    out_.push_back(':');
    return true;
  }
  bool parse_error(std::size_t position, const std::string& token, const Value::exception& e) {
    failure = detail::parse_failure(text_, position, token, e);
    return false;
  }

 private:
  struct Open {
    std::size_t start;  // where its bracket is in the output
    bool is_object;
    bool empty = true;
    bool in_order = true;  // objects: every key so far after the one before it
    std::string last_key;  // objects, while in order
  };

  // An array's elements are separated here; an object's members, at their keys.
  void element() {
    if (open_.empty() || open_.back().is_object) return;
    if (!open_.back().empty) out_.push_back(',');
    open_.back().empty = false;
  }

  bool scalar(std::string_view written) {
    element();
    out_ += written;
    return true;
  }

  template <class Integer>
  bool integer(Integer v) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), v);
    return scalar(std::string_view(digits.data(), end));
  }

  bool open(char bracket, bool is_object) {
    if (open_.size() == kMaxDepth) {
      const auto read = static_cast<std::size_t>(read_ - text_.data());
      failure = detail::too_deep(text_, read == 0 ? 0 : read - 1);
      return false;
    }
    element();
    open_.push_back({.start = out_.size(), .is_object = is_object});
    out_.push_back(bracket);
    return true;
  }

  std::string_view text_;
  std::string& out_;
  const char* read_ = text_.data();
  std::vector<Open> open_;
};

}  // namespace

std::expected<std::string, std::string> sorted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  SortedWriter writer(text, out);
  if (!writer.write()) return std::unexpected(std::move(writer.failure));
  return out;
}

}  // namespace kwel::openrpc::json
