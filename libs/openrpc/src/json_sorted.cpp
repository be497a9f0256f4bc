// A JSON text printed as the value it reads as prints, without building that value: the
// output is written as the parser goes, and each object that arrives out of order is put in
// order once its last member is in, in time that follows the text.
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

// nlohmann's SAX interface, writing each value as it comes. Offsets into the output are of
// the smallest type that holds them.
//
// An object whose keys come out of order is put in order when it closes. When nothing inside
// it was put in order, its members are moved into place at once: such objects never hold one
// another, so no byte moves twice. An object that holds one is only noted, with its members in
// order, and the output is written out once more at the end, following the notes: a chain of
// objects each out of order moves each byte once, not once per level.
template <class Offset>
class SortedWriter {
 public:
  // `written` prints real numbers as write_double does, else as a value prints them.
  SortedWriter(std::string_view text, std::string& out, bool written)
      : text_(text), out_(out), written_(written) {}

  bool write() {
    // The parser is given the text's end, so it needs no terminating NUL.
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    const char* begin = text_.data();
    if (!Value::sax_parse(detail::Cursor(begin, &read_),
                          detail::Cursor(begin + text_.size(), &read_), this,
                          Value::input_format_t::json, /*strict=*/true)) {
      return false;
    }
    if (!noted_.empty()) write_noted();
    return true;
  }

  std::string failure;

  bool null() { return scalar("null"); }
  bool boolean(bool v) { return scalar(v ? "true" : "false"); }
  bool number_integer(Value::number_integer_t v) { return integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return integer(v); }
  bool number_float(Value::number_float_t v, const Value::string_t& /*text*/) {
    if (!written_) return scalar(Value(v).dump());
    element();
    detail::write_double(out_, v);
    return true;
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
    Open& object = open_.back();
    if (!object.in_order) {
      std::vector<Span> members = in_order(object);
      if (object.holds_reordered) {
        noted_.push_back({object.start, offset(out_.size()), offset(spans_.size()),
                          offset(members.size()), object.first_inner});
        spans_.insert(spans_.end(), members.begin(), members.end());
      } else {
        move_into_place(object.start, members);
      }
    }
    return close(object.holds_reordered || !object.in_order);
  }
  bool end_array() {
    out_.push_back(']');
    return close(open_.back().holds_reordered);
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
    object.members.push_back(offset(out_.size()));
    detail::write_string(out_, k);
    out_.push_back(':');
    return true;
  }
  bool parse_error(std::size_t position, const std::string& token, const Value::exception& e) {
    failure = detail::parse_failure(text_, position, token, e);
    return false;
  }

 private:
  // A member's text in the output, from its key to the end of its value.
  struct Span {
    Offset begin, end;
  };
  struct Open {
    Offset start;  // where its bracket is in the output
    bool is_object;
    Offset first_inner;  // the first note taken inside it
    bool empty = true;
    bool in_order = true;          // objects: every key so far after the one before it
    bool holds_reordered = false;  // an object inside it was out of order
    std::string last_key;          // objects, while in order
    std::vector<Offset> members;   // objects: where each member starts
  };
  // An object left where it was written, to be put in order at the end: its members are
  // spans_[first_span, first_span + count), in order; the notes taken inside it are
  // noted_[first_inner, its own).
  struct Note {
    Offset start, end;
    Offset first_span, count;
    Offset first_inner;
  };

  static Offset offset(std::size_t at) { return static_cast<Offset>(at); }

  std::string_view text_of(const Span& m) const {
    return std::string_view(out_).substr(m.begin, m.end - m.begin);
  }

  // The members of the object that has just closed, sorted by key; of a key given twice only
  // the later member stays, as in a value. Members of equal keys stay in the order of the
  // text, so the last of them is the later one.
  std::vector<Span> in_order(const Open& object) const {
    std::vector<Span> members;
    members.reserve(object.members.size());
    for (std::size_t i = 0; i < object.members.size(); ++i) {
      const bool last = i + 1 == object.members.size();
      // The next member starts after a comma; the last one ends at the closing brace.
      members.push_back(
          {object.members[i], offset(last ? out_.size() - 1 : object.members[i + 1] - 1)});
    }
    std::ranges::sort(members, [&](const Span& a, const Span& b) {
      if (key_before(text_of(a), text_of(b))) return true;
      return !key_before(text_of(b), text_of(a)) && a.begin < b.begin;
    });
    std::vector<Span> kept;
    kept.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && !key_before(text_of(members[i]), text_of(members[i + 1]))) {
        continue;
      }
      kept.push_back(members[i]);
    }
    return kept;
  }

  // The object whose '{' is at `start` and whose '}' ends the output, rewritten with its
  // members in the order given.
  void move_into_place(std::size_t start, const std::vector<Span>& members) {
    std::string sorted;
    sorted.reserve(out_.size() - start);
    sorted.push_back('{');
    for (const Span& m : members) {
      if (sorted.size() > 1) sorted.push_back(',');
      sorted += text_of(m);
    }
    sorted.push_back('}');
    out_.resize(start);
    out_ += sorted;
  }

  // Pops the innermost container; `reordered` says whether it or anything in it was out of
  // order.
  bool close(bool reordered) {
    open_.pop_back();
    if (reordered && !open_.empty()) open_.back().holds_reordered = true;
    return true;
  }

  // The notes taken directly inside noted_[first, end), that is not inside another of them,
  // in the order of the text.
  std::vector<std::size_t> outermost(std::size_t first, std::size_t end) const {
    std::vector<std::size_t> found;
    for (std::size_t at = end; at > first; at = noted_[at - 1].first_inner) found.push_back(at - 1);
    std::ranges::reverse(found);
    return found;
  }

  // Writes the output again with every noted object in order.
  void write_noted() {
    std::string written;
    written.reserve(out_.size());
    write_range(written, 0, out_.size(), outermost(0, noted_.size()));
    out_ = std::move(written);
  }

  // The output from `begin` to `end`, where `notes` are the outermost noted objects that may
  // lie in it. Nesting is at most kMaxDepth deep, and so is this recursion.
  void write_range(std::string& written, std::size_t begin, std::size_t end,
                   const std::vector<std::size_t>& notes) const {
    auto next = std::ranges::lower_bound(notes, begin, std::less<>(),
                                         [&](std::size_t n) { return noted_[n].start; });
    std::size_t at = begin;
    for (; next != notes.end() && noted_[*next].start < end; ++next) {
      const Note& note = noted_[*next];
      written.append(out_, at, note.start - at);
      const std::vector<std::size_t> inner = outermost(note.first_inner, *next);
      written.push_back('{');
      for (std::size_t i = 0; i < note.count; ++i) {
        if (i > 0) written.push_back(',');
        const Span& m = spans_[note.first_span + i];
        write_range(written, m.begin, m.end, inner);
      }
      written.push_back('}');
      at = note.end;
    }
    written.append(out_, at, end - at);
  }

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
    open_.push_back({.start = offset(out_.size()),
                     .is_object = is_object,
                     .first_inner = offset(noted_.size())});
    out_.push_back(bracket);
    return true;
  }

  std::string_view text_;
  std::string& out_;
  bool written_;
  const char* read_ = text_.data();
  std::vector<Open> open_;
  std::vector<Note> noted_;
  std::vector<Span> spans_;  // the members of noted objects, each object's in order
};

}  // namespace

namespace {

std::expected<std::string, std::string> rewritten(std::string_view text, bool written) {
  std::string out;
  out.reserve(text.size());
  // A number can come out a few times longer than it came in ("1e9" is 1000000000.0), so
  // narrow offsets are used only where no output can outgrow them.
  constexpr std::size_t kNarrow = std::numeric_limits<std::uint32_t>::max() / 16;
  const auto write = [&](auto&& writer) {
    if (writer.write()) return std::expected<std::string, std::string>(std::move(out));
    return std::expected<std::string, std::string>(std::unexpect, std::move(writer.failure));
  };
  if (text.size() <= kNarrow) return write(SortedWriter<std::uint32_t>(text, out, written));
  return write(SortedWriter<std::size_t>(text, out, written));
}

}  // namespace

std::expected<std::string, std::string> sorted_text(std::string_view text) {
  return rewritten(text, false);
}

std::expected<std::string, std::string> written_text(std::string_view text) {
  return rewritten(text, true);
}

}  // namespace kwel::openrpc::json
