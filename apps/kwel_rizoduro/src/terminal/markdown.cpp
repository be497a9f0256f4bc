#include "markdown.hpp"

#include <dlfcn.h>
#include <md4c.h>
#include <utf8/unchecked.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "display_width.hpp"

namespace kwel::cli {
namespace {

// --- Loading the parser ------------------------------------------------------------------------

using ParseFunction = int (*)(const MD_CHAR*, MD_SIZE, const MD_PARSER*, void*);

// md4c is loaded when the first reply is rendered, so that no other command loads and
// relocates it at its start. Debian ships it as a shared library only.
ParseFunction md_parse_function() {
  static const ParseFunction parse = []() -> ParseFunction {
    // Loaded once and kept for the rest of the run.
    void* library = dlopen("libmd4c.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<ParseFunction>(dlsym(library, "md_parse"));
  }();
  return parse;
}

// --- How text looks ------------------------------------------------------------------------------

// Attributes, combined as bits; each has its SGR parameter below.
enum Look : unsigned {
  kPlain = 0,
  kBold = 1U << 0,
  kDim = 1U << 1,
  kItalic = 1U << 2,
  kUnderline = 1U << 3,
  kStrike = 1U << 4,
  kInlineCode = 1U << 5,  // cyan
  kCodeBlock = 1U << 6,   // green
};
constexpr std::array<std::string_view, 7> kParameters{"1", "2", "3", "4", "9", "36", "32"};

// One sequence that resets and then sets every attribute of `look`.
std::string sgr(unsigned look) {
  std::string sequence = "\x1b[0";
  for (std::size_t bit = 0; bit < kParameters.size(); ++bit) {
    if ((look & (1U << bit)) != 0) (sequence += ';') += kParameters[bit];
  }
  return sequence + "m";
}

// --- Words and lines -----------------------------------------------------------------------------

// A stretch of inline text in one look. A hard line break is a run of its own.
struct Run {
  std::string text;
  unsigned look = kPlain;
  bool hard_break = false;
};

// The pieces that wrapping works with: spaces, glyphs that belong to the word before them,
// a wide character (a line may break before and after it), a forced line break.
struct Token {
  enum Kind { space, glyphs, wide, line_break };
  Kind kind;
  std::string text;
  unsigned look = kPlain;
  std::size_t width = 0;
  bool breaks_after = false;  // ends with closing punctuation, after which a line may break
};

// Closing punctuation of East Asian text, which stays on the line of the character before it.
bool closes(char32_t c) {
  static constexpr std::u32string_view kClosing = U"、。，．：；？！）」』】〕〉》";
  return kClosing.find(c) != std::u32string_view::npos;
}

std::vector<Token> tokens_of(const std::vector<Run>& runs) {
  std::vector<Token> tokens;
  for (const auto& run : runs) {
    if (run.hard_break) {
      tokens.push_back({Token::line_break, "", run.look, 0});
      continue;
    }
    for (std::size_t i = 0; i < run.text.size();) {
      const auto [c, one] = decode_at(run.text, i);
      // Printable ASCII other than the space goes in one piece: one column a byte.
      const bool ascii = c > ' ' && c < 0x7F;
      std::size_t length = one;
      if (ascii) {
        while (i + length < run.text.size() && run.text[i + length] > ' ' &&
               run.text[i + length] < 0x7F) {
          ++length;
        }
      }
      const std::string_view bytes = std::string_view(run.text).substr(i, length);
      i += length;
      // Tabs and stray line ends in running text separate words like spaces.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (!tokens.empty() && tokens.back().kind == Token::space &&
            tokens.back().look == run.look) {
          tokens.back().text += ' ';
          ++tokens.back().width;
        } else {
          tokens.push_back({Token::space, " ", run.look, 1});
        }
        continue;
      }
      const std::size_t width = ascii ? length : char_width(c);
      const bool wide = !ascii && width == 2;
      Token* last = tokens.empty() ? nullptr : &tokens.back();
      const bool joins_last = last != nullptr && last->kind != Token::space &&
                              last->kind != Token::line_break && last->look == run.look;
      // A combining mark belongs to the character before it, and so does closing punctuation.
      if (joins_last && (width == 0 || closes(c) ||
                         (!wide && last->kind == Token::glyphs && !last->breaks_after))) {
        last->text += bytes;
        last->width += width;
        last->breaks_after = last->breaks_after || closes(c);
        continue;
      }
      tokens.push_back({wide ? Token::wide : Token::glyphs, std::string(bytes), run.look, width});
    }
  }
  return tokens;
}

struct Line {
  std::vector<Token> tokens;
  std::size_t width = 0;
};

// A word: the spaces before it and its glyphs, which may differ in look, as spans of the
// tokens. A wide character is a word of its own; so is a line break, which has no glyphs.
struct Word {
  std::span<const Token> spaces, glyphs;
  std::size_t space_width = 0, glyph_width = 0;
  bool line_break = false;
};

std::size_t width_of(std::span<const Token> tokens) {
  std::size_t width = 0;
  for (const auto& token : tokens) width += token.width;
  return width;
}

std::vector<Word> words_of(const std::vector<Token>& tokens) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const std::span<const Token> all(tokens);
  std::vector<Word> words;
  std::size_t begin = 0;       // the first token of the word being gathered: a space or a glyph
  std::size_t glyphs = kNone;  // its first glyph token, once it has one
  const auto finish = [&](std::size_t end) {
    const auto spaces = all.subspan(begin, glyphs - begin);
    const auto shown = all.subspan(glyphs, end - glyphs);
    words.push_back({spaces, shown, width_of(spaces), width_of(shown)});
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    const bool continues = glyphs != kNone && token.kind == Token::glyphs &&
                           tokens[i - 1].kind != Token::wide && !tokens[i - 1].breaks_after;
    if (!continues && glyphs != kNone) {
      finish(i);
      begin = i;
      glyphs = kNone;
    }
    if (token.kind == Token::line_break) {
      words.push_back(Word{.line_break = true});
      begin = i + 1;
    } else if (token.kind != Token::space && glyphs == kNone) {
      glyphs = i;
    }
  }
  if (glyphs != kNone) finish(tokens.size());
  return words;
}

void append(Line& line, std::span<const Token> tokens) {
  for (const auto& token : tokens) {
    line.tokens.push_back(token);
    line.width += token.width;
  }
}

void append(Line& line, Token token) {
  line.width += token.width;
  line.tokens.push_back(std::move(token));
}

// A word wider than `width`, cut between characters into lines of at most `width` columns
// (a character wider than that alone on its line).
std::vector<Line> cut(const Word& word, std::size_t width) {
  std::vector<Line> lines(1);
  for (const auto& token : word.glyphs) {
    for (std::size_t i = 0; i < token.text.size();) {
      const auto [c, length] = decode_at(token.text, i);
      const std::size_t w = char_width(c);
      if (lines.back().width + w > width && lines.back().width > 0) lines.emplace_back();
      Line& line = lines.back();
      if (line.tokens.empty() || line.tokens.back().look != token.look) {
        line.tokens.push_back({Token::glyphs, "", token.look, 0});
      }
      line.tokens.back().text.append(token.text, i, length);
      line.tokens.back().width += w;
      line.width += w;
      i += length;
    }
  }
  return lines;
}

// Greedy wrapping to `width` columns. Spaces at the start and end of a line are dropped. A
// word wider than `width` stands alone on its line, or is cut when `cut_words` is set.
std::vector<Line> wrap(const std::vector<Token>& tokens, std::size_t width, bool cut_words) {
  std::vector<Line> lines(1);
  bool fresh = true;  // nothing placed on the last line yet
  for (const auto& word : words_of(tokens)) {
    if (word.line_break) {
      lines.emplace_back();
      fresh = true;
      continue;
    }
    if (!fresh && lines.back().width + word.space_width + word.glyph_width > width) {
      lines.emplace_back();
      fresh = true;
    }
    if (!fresh) {
      append(lines.back(), word.spaces);
    } else if (cut_words && word.glyph_width > width) {
      auto pieces = cut(word, width);
      lines.pop_back();
      lines.insert(lines.end(), pieces.begin(), pieces.end());
      fresh = false;
      continue;
    }
    append(lines.back(), word.glyphs);
    fresh = false;
  }
  return lines;
}

// --- Decoding what md4c passes on ----------------------------------------------------------------

// The character an entity stands for. A numeric one that names a control character stays as
// written: decoding it would hand the terminal the very character that the inert form took
// out. Of the named ones only the few that replies use are known; others stay as written.
std::string decode_entity(std::string_view entity) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed{{
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&apos;", "'"},
      {"&nbsp;", "\u00a0"},
  }};
  if (!entity.starts_with("&#")) {
    for (const auto& [name, text] : kNamed) {
      if (entity == name) return std::string(text);
    }
    return std::string(entity);
  }
  const bool hex = entity.size() > 2 && (entity[2] == 'x' || entity[2] == 'X');
  const std::string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
  std::uint32_t c = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
  std::string decoded;
  if (error != std::errc{} || end != digits.data() + digits.size() || c == 0 || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    decoded = "\uFFFD";
  } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    decoded = entity;
  } else {
    utf8::unchecked::append(c, std::back_inserter(decoded));
  }
  return decoded;
}

// What a piece of text that md4c passes on shows: an entity decoded, a NUL as U+FFFD, any
// other as it stands.
std::string shown_text(MD_TEXTTYPE type, std::string_view text) {
  if (type == MD_TEXT_ENTITY) return decode_entity(text);
  if (type == MD_TEXT_NULLCHAR) return "\uFFFD";
  return std::string(text);
}

std::string attribute_text(const MD_ATTRIBUTE& attribute) {
  std::string text;
  if (attribute.size == 0) return text;
  for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const std::string_view part(attribute.text + attribute.substr_offsets[i],
                                attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
    text += shown_text(attribute.substr_types[i], part);
  }
  return text;
}

// --- The renderer --------------------------------------------------------------------------------

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A block that its content lines are indented in: a quote, or a list item, whose first line
// carries its marker and whose later lines the marker's width of spaces.
struct Container {
  std::string first, rest;
  unsigned look = kPlain;
  std::size_t width = 0;
  bool started = false;  // its first line is out
};

struct List {
  bool ordered = false;
  bool tight = false;
  unsigned next = 1;  // the number of an ordered list's next item
  char delimiter = '.';
};

struct Table {
  std::vector<MD_ALIGN> align;
  std::vector<std::vector<std::vector<Run>>> rows;  // rows of cells of runs
  std::size_t head_rows = 0;
};

class Renderer {
 public:
  explicit Renderer(const TerminalStyle& style) : style_(style) {}

  std::string take() { return std::move(out_); }

  void enter_block(MD_BLOCKTYPE type, void* detail) {
    if (type != MD_BLOCK_TH && type != MD_BLOCK_TD && type != MD_BLOCK_TR &&
        type != MD_BLOCK_THEAD && type != MD_BLOCK_TBODY) {
      flush_text();
    }
    switch (type) {
      case MD_BLOCK_QUOTE:
        separate();
        push_container("\u2502 ", "\u2502 ", kDim);
        break;
      case MD_BLOCK_UL:
        lists_.push_back({.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0});
        break;
      case MD_BLOCK_OL: {
        const auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
        lists_.push_back({.ordered = true,
                          .tight = ol->is_tight != 0,
                          .next = ol->start,
                          .delimiter = ol->mark_delimiter});
        break;
      }
      case MD_BLOCK_LI:
        separate();
        enter_item(*static_cast<MD_BLOCK_LI_DETAIL*>(detail));
        break;
      case MD_BLOCK_HR:
        separate();
        emit(styled({{Token::glyphs, repeated("\u2500", content_width()), kDim, 0}}));
        break;
      case MD_BLOCK_H:
        heading_level_ = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
        looks_.push_back(kBold);
        break;
      case MD_BLOCK_CODE:
        in_code_ = true;
        code_.clear();
        code_language_ = attribute_text(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang);
        break;
      case MD_BLOCK_TABLE:
        table_ = Table{};
        break;
      case MD_BLOCK_THEAD:
        in_head_ = true;
        break;
      case MD_BLOCK_TBODY:
        in_head_ = false;
        break;
      case MD_BLOCK_TR:
        table_.rows.emplace_back();
        if (in_head_) ++table_.head_rows;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        if (table_.rows.size() == 1) {
          table_.align.push_back(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
        }
        table_.rows.back().emplace_back();
        in_cell_ = true;
        looks_.push_back(type == MD_BLOCK_TH ? kBold : kPlain);
        break;
      default:
        break;
    }
  }

  void leave_block(MD_BLOCKTYPE type) {
    switch (type) {
      case MD_BLOCK_QUOTE:
        flush_text();
        containers_.pop_back();
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        lists_.pop_back();
        break;
      case MD_BLOCK_LI:
        flush_text();
        // An empty item still shows its marker.
        if (!containers_.back().started) {
          separate();
          emit("");
        }
        containers_.pop_back();
        break;
      case MD_BLOCK_H:
        flush_text();
        heading_level_ = 0;
        looks_.pop_back();
        break;
      case MD_BLOCK_P:
        flush_text();
        break;
      case MD_BLOCK_CODE:
        in_code_ = false;
        write_code();
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        in_cell_ = false;
        looks_.pop_back();
        return;
      case MD_BLOCK_TABLE:
        write_table();
        break;
      case MD_BLOCK_DOC:
      case MD_BLOCK_HR:
        break;
      default:
        return;
    }
    blank_pending_ = !in_tight_list();
  }

  void enter_span(MD_SPANTYPE type, void* detail) {
    unsigned look = looks_.back();
    switch (type) {
      case MD_SPAN_EM:
        look |= kItalic;
        break;
      case MD_SPAN_STRONG:
        look |= kBold;
        break;
      case MD_SPAN_DEL:
        look |= kStrike;
        break;
      case MD_SPAN_CODE:
        look |= kInlineCode;
        break;
      case MD_SPAN_A:
        enter_link(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
        look |= kUnderline;
        break;
      case MD_SPAN_IMG:
        enter_link(attribute_text(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src));
        look |= kUnderline;
        break;
      default:
        break;
    }
    looks_.push_back(look);
  }

  void leave_span(MD_SPANTYPE type) {
    looks_.pop_back();
    if (type != MD_SPAN_A && type != MD_SPAN_IMG) return;
    const auto [target, first_run] = links_.back();
    links_.pop_back();
    std::string shown;
    for (std::size_t i = first_run; i < runs().size(); ++i) shown += runs()[i].text;
    // The address follows the text unless the text already says it, as an autolink's does.
    if (shown != target && "mailto:" + shown != target) {
      add(" ", looks_.back());
      add("(" + target + ")", looks_.back() | kDim);
    }
  }

  void text(MD_TEXTTYPE type, std::string_view text) {
    if (in_code_) {
      code_ += shown_text(type, text);
      return;
    }
    switch (type) {
      case MD_TEXT_BR:
        if (in_cell_) {
          add(" ", looks_.back());
        } else {
          runs().push_back({"", looks_.back(), true});
        }
        break;
      case MD_TEXT_SOFTBR:
        add(" ", looks_.back());
        break;
      default:
        add(shown_text(type, text), looks_.back());
    }
  }

 private:
  std::vector<Run>& runs() { return in_cell_ ? table_.rows.back().back() : text_; }

  void add(std::string text, unsigned look) {
    auto& target = runs();
    if (!target.empty() && !target.back().hard_break && target.back().look == look && !new_run_) {
      target.back().text += text;
    } else {
      target.push_back({std::move(text), look});
    }
    new_run_ = false;
  }

  // A link's text starts a run of its own, so that it can be told apart afterwards.
  void enter_link(std::string target) {
    links_.emplace_back(std::move(target), runs().size());
    new_run_ = true;
  }

  bool in_tight_list() const { return !lists_.empty() && lists_.back().tight; }

  void push_container(std::string first, std::string rest, unsigned look) {
    const std::size_t width = display_width(rest);
    containers_.push_back({std::move(first), std::move(rest), look, width});
  }

  void enter_item(const MD_BLOCK_LI_DETAIL& item) {
    List& list = lists_.back();
    std::string marker;
    if (list.ordered) {
      marker = std::to_string(list.next++) + list.delimiter;
    } else {
      static constexpr std::array<std::string_view, 3> kBullets{"\u2022", "\u25e6", "\u25aa"};
      const auto depth = std::ranges::count_if(lists_, [](const List& l) { return !l.ordered; });
      marker = kBullets[static_cast<std::size_t>(depth - 1) % kBullets.size()];
    }
    if (item.is_task != 0) marker += item.task_mark == ' ' ? " [ ]" : " [x]";
    marker += ' ';
    push_container(marker, std::string(display_width(marker), ' '), kPlain);
  }

  // The containers that indent a line, and the columns they take. Containers beyond half the
  // window's width indent no further, so that deep nesting still leaves room for the text.
  struct Prefix {
    std::size_t count = 0;
    std::size_t width = 0;
  };
  Prefix prefix() const {
    Prefix taken;
    for (const auto& container : containers_) {
      if (taken.width + container.width > style_.width / 2) break;
      taken.width += container.width;
      ++taken.count;
    }
    return taken;
  }

  std::size_t content_width() const {
    return std::max<std::size_t>(style_.width - prefix().width, 1);
  }

  std::string styled(const std::vector<Token>& tokens) const {
    std::string out;
    unsigned current = kPlain;
    for (const auto& token : tokens) {
      if (style_.colour && token.look != current) out += sgr(token.look);
      current = token.look;
      out += token.text;
    }
    if (style_.colour && current != kPlain) out += sgr(kPlain);
    return out;
  }

  // One line of output: the containers' prefix, then `content`. A line with no content has
  // no spaces at its end. The blank line between two blocks shows no container's first-line
  // marker, and leaves it for the block after it.
  void emit(const std::string& content, bool between_blocks = false) {
    std::vector<Token> lead;
    const std::size_t count = prefix().count;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& container = containers_[i];
      const bool first = !container.started && !between_blocks;
      lead.push_back({Token::glyphs, first ? container.first : container.rest, container.look, 0});
    }
    if (!between_blocks) {
      for (auto& container : containers_) container.started = true;
    }
    if (content.empty()) {
      while (!lead.empty()) {
        auto& last = lead.back().text;
        last.erase(last.find_last_not_of(' ') + 1);
        if (!last.empty()) break;
        lead.pop_back();
      }
    }
    out_ += styled(lead);
    out_ += content;
    out_ += '\n';
  }

  // The blank line between two blocks, inside the containers they share.
  void separate() {
    if (!blank_pending_) return;
    blank_pending_ = false;
    emit("", true);
  }

  // `runs` wrapped into lines after `lead` (the first line) or `lead_rest` (the others); every
  // line gets the room that the wider of the two leaves.
  void emit_wrapped(const std::vector<Run>& runs, const Token& lead, const Token& lead_rest) {
    const std::size_t width = content_width();
    const std::size_t lead_width = std::max(lead.width, lead_rest.width);
    const std::size_t room = width > lead_width ? width - lead_width : 1;
    bool first = true;
    for (const auto& line : wrap(tokens_of(runs), room, false)) {
      std::vector<Token> tokens{first ? lead : lead_rest};
      tokens.insert(tokens.end(), line.tokens.begin(), line.tokens.end());
      emit(styled(tokens));
      first = false;
    }
  }

  // The text gathered for a paragraph, a heading, or a tight list item's text.
  void flush_text() {
    if (text_.empty()) return;
    separate();
    if (heading_level_ > 0) {
      const std::size_t width = heading_level_ + 1;
      emit_wrapped(text_, {Token::glyphs, repeated("#", heading_level_) + " ", kBold, width},
                   {Token::space, std::string(width, ' '), kPlain, width});
    } else {
      emit_wrapped(text_, {}, {});
    }
    text_.clear();
    blank_pending_ = !in_tight_list();
  }

  // Code keeps its lines as they are: indented, never wrapped, the language named above.
  void write_code() {
    separate();
    if (!code_language_.empty()) {
      const Token indent{Token::space, "  ", kPlain, 2};
      emit_wrapped({{code_language_, kDim}}, indent, indent);
    }
    if (code_.ends_with('\n')) code_.pop_back();
    for (std::size_t start = 0; start <= code_.size();) {
      auto end = code_.find('\n', start);
      if (end == std::string::npos) end = code_.size();
      std::string line = code_.substr(start, end - start);
      if (line.ends_with('\r')) line.pop_back();
      emit(line.empty() ? "" : styled({{Token::glyphs, "    " + line, kCodeBlock, 0}}));
      start = end + 1;
    }
  }

  void write_table();
  void write_stacked_table();

  TerminalStyle style_;
  std::string out_;
  std::vector<Container> containers_;
  std::vector<List> lists_;
  std::vector<unsigned> looks_{kPlain};
  std::vector<std::pair<std::string, std::size_t>> links_;  // target, first run of the text
  bool new_run_ = false;
  std::vector<Run> text_;
  unsigned heading_level_ = 0;
  bool blank_pending_ = false;
  bool in_code_ = false;
  std::string code_;
  std::string code_language_;
  Table table_;
  bool in_head_ = false;
  bool in_cell_ = false;
};

// Columns as wide as their widest cell when the table fits the room; else the narrow columns
// keep their width and the wide ones share the rest, their cells wrapped (words cut where
// they must be). A table whose columns cannot have two columns each is shown stacked.
void Renderer::write_table() {
  std::size_t columns = table_.align.size();
  for (const auto& row : table_.rows) columns = std::max(columns, row.size());
  table_.align.resize(columns, MD_ALIGN_DEFAULT);
  std::vector<std::vector<std::vector<Token>>> cells;
  std::vector<std::size_t> natural(columns, 1);
  for (const auto& row : table_.rows) {
    auto& tokens = cells.emplace_back(columns);
    for (std::size_t i = 0; i < row.size(); ++i) {
      tokens[i] = tokens_of(row[i]);
      natural[i] =
          std::max(natural[i],
                   wrap(tokens[i], std::numeric_limits<std::size_t>::max(), false).front().width);
    }
  }
  const std::size_t room = content_width();
  const std::size_t borders = 3 * columns - 1;  // a space each side of a cell, bars between
  if (room < borders + 2 * columns) {
    write_stacked_table();
    return;
  }
  std::vector<std::size_t> widths = natural;
  std::size_t total = 0;
  for (const auto w : natural) total += w;
  if (total + borders > room) {
    std::vector<std::size_t> order(columns);
    for (std::size_t i = 0; i < columns; ++i) order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return natural[i]; });
    std::size_t left = room - borders;
    for (std::size_t k = 0; k < columns; ++k) {
      const std::size_t i = order[k];
      widths[i] = std::min(natural[i], left / (columns - k));
      left -= widths[i];
    }
  }

  std::vector<std::vector<Line>> wrapped_rows;
  bool tall = false;  // a body row takes more than one line
  for (std::size_t r = 0; r < cells.size(); ++r) {
    auto& lines = wrapped_rows.emplace_back();
    std::size_t height = 1;
    std::vector<std::vector<Line>> wrapped(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      wrapped[i] = wrap(cells[r][i], widths[i], true);
      height = std::max(height, wrapped[i].size());
    }
    if (r >= table_.head_rows && height > 1) tall = true;
    for (std::size_t h = 0; h < height; ++h) {
      Line line;
      for (std::size_t i = 0; i < columns; ++i) {
        if (i > 0) append(line, Token{Token::glyphs, "\u2502", kDim, 1});
        const Line cell = h < wrapped[i].size() ? wrapped[i][h] : Line{};
        const std::size_t pad = widths[i] - std::min(widths[i], cell.width);
        std::size_t before = 0;
        if (table_.align[i] == MD_ALIGN_RIGHT) before = pad;
        if (table_.align[i] == MD_ALIGN_CENTER) before = pad / 2;
        append(line, Token{Token::space, std::string(before + 1, ' '), kPlain, before + 1});
        append(line, cell.tokens);
        append(line,
               Token{Token::space, std::string(pad - before + 1, ' '), kPlain, pad - before + 1});
      }
      while (!line.tokens.empty() && line.tokens.back().kind == Token::space)
        line.tokens.pop_back();
      lines.push_back(std::move(line));
    }
  }
  std::string rule;
  for (std::size_t i = 0; i < columns; ++i) {
    if (i > 0) rule += "\u253c";
    rule += repeated("\u2500", widths[i] + 2);
  }
  const std::string ruled = styled({{Token::glyphs, rule, kDim, 0}});

  separate();
  for (std::size_t r = 0; r < wrapped_rows.size(); ++r) {
    if (r > 0 && (r == table_.head_rows || (tall && r > table_.head_rows))) emit(ruled);
    for (const auto& line : wrapped_rows[r]) emit(styled(line.tokens));
  }
}

// Each body row as lines of "heading: value", rows apart by a blank line.
void Renderer::write_stacked_table() {
  const auto& head = table_.rows.front();
  const std::size_t first_body = std::min(table_.head_rows, table_.rows.size() - 1);
  for (std::size_t r = first_body; r < table_.rows.size(); ++r) {
    separate();
    const auto& row = table_.rows[r];
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::vector<Run> runs;
      if (r != 0 && i < head.size()) {
        runs = head[i];
        runs.push_back({": ", kBold});
      }
      runs.insert(runs.end(), row[i].begin(), row[i].end());
      emit_wrapped(runs, {}, {Token::space, "  ", kPlain, 2});
    }
    blank_pending_ = true;
  }
}

template <auto member, class... Args>
int forward(void* renderer, Args... args) {
  (static_cast<Renderer*>(renderer)->*member)(args...);
  return 0;
}

}  // namespace

std::optional<std::string> render_markdown(std::string_view text, const TerminalStyle& style) {
  const ParseFunction parse = md_parse_function();
  if (parse == nullptr || text.size() > std::numeric_limits<MD_SIZE>::max()) return std::nullopt;
  Renderer renderer(style);
  const MD_PARSER parser{
      .abi_version = 0,
      // CommonMark with tables, strikethrough and task lists. HTML means nothing on a
      // terminal, so it stays text as written.
      .flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_NOHTML,
      .enter_block = [](MD_BLOCKTYPE type, void* detail,
                        void* self) { return forward<&Renderer::enter_block>(self, type, detail); },
      .leave_block = [](MD_BLOCKTYPE type, void*,
                        void* self) { return forward<&Renderer::leave_block>(self, type); },
      .enter_span = [](MD_SPANTYPE type, void* detail,
                       void* self) { return forward<&Renderer::enter_span>(self, type, detail); },
      .leave_span = [](MD_SPANTYPE type, void*,
                       void* self) { return forward<&Renderer::leave_span>(self, type); },
      .text =
          [](MD_TEXTTYPE type, const MD_CHAR* bytes, MD_SIZE size, void* self) {
            return forward<&Renderer::text>(self, type, std::string_view(bytes, size));
          },
      .debug_log = nullptr,
      .syntax = nullptr,
  };
  if (parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &renderer) != 0) {
    return std::nullopt;
  }
  return renderer.take();
}

}  // namespace kwel::cli
