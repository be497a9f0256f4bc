// The renderer proper: md4c's blocks and spans as lines for a terminal. Paragraphs go out line
// by line as their text arrives; tables wait until they are whole (markdown_table.cpp).
#pragma once

#include <md4c.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown.hpp"
#include "markdown_lines.hpp"
#include "markdown_text.hpp"

namespace kwel::cli::markdown {

std::string repeated(std::string_view text, std::size_t count);

class Renderer final : public AtomSink {
 public:
  // `source` is the whole text being parsed, where code blocks find their own indentation.
  Renderer(const TerminalStyle& style, std::string_view source) : style_(style), source_(source) {}

  std::string take() { return std::move(out_); }

  void enter_block(MD_BLOCKTYPE type, void* detail);
  void leave_block(MD_BLOCKTYPE type);
  void enter_span(MD_SPANTYPE type, void* detail);
  void leave_span(MD_SPANTYPE type);
  void text(MD_TEXTTYPE type, std::string_view text);

  // Inline text, on its way to the paragraph or the table cell it belongs to.
  void put(const Atom& atom) override;

 private:
  // A block whose content lines are indented: a quote, or a list item, whose first line carries
  // its marker and whose other lines `rest`, as wide.
  struct Container {
    std::string first, rest;
    unsigned look;
    std::size_t width;
  };
  struct List {
    unsigned next;  // the number of an ordered list's next item
    char delimiter;
    bool ordered;
    bool tight;
  };
  // A link's address, and where its text starts in `link_text_`.
  struct Link {
    AtomStore target;
    std::size_t text_start;
  };
  // A table's cells as they arrive: the atoms of them all, where each cell's atoms start, and
  // where each row's cells start.
  struct Table {
    std::vector<MD_ALIGN> align;
    AtomStore atoms;
    std::vector<std::size_t> cells, rows;
    std::size_t head_rows = 0;
  };
  // What a wrapped text's lines start with: the first, and the others.
  struct Lead {
    std::string text;
    unsigned look = kPlain;
    std::size_t width = 0;
  };

  void push_container(std::string first, std::string rest, unsigned look, std::size_t width);
  void pop_container();
  std::size_t depth() const { return containers_.size() + hidden_; }
  void enter_item(const MD_BLOCK_LI_DETAIL& item);
  bool in_tight_list() const { return !lists_.empty() && lists_.back().tight; }
  std::size_t content_width() const;

  void emit(std::string_view content, bool between_blocks = false);
  void emit_styled(unsigned look, std::string_view text);
  void separate();
  LineBreaker wrapped(Lead first, Lead rest);
  void flush_text();

  void code_text(MD_TEXTTYPE type, std::string_view text);
  void code_indentation(const char* next);
  void end_code_line();

  void write_table();
  void write_stacked_table();
  std::size_t cell_end(std::size_t cell) const;
  std::size_t row_end(std::size_t row) const;

  TerminalStyle style_;
  std::string_view source_;
  std::string out_;
  std::string line_;  // a line's content while it is styled

  // The containers that indent, from the outermost, while they fit in half the window; those
  // nested deeper indent no further and are only counted, so that deep nesting leaves room for
  // the text and costs nothing per line.
  std::vector<Container> containers_;
  std::size_t hidden_ = 0;
  std::size_t indent_ = 0;           // the columns that containers_ take
  std::size_t first_unstarted_ = 0;  // containers from this depth on have no line out yet
  std::vector<List> lists_;
  std::size_t bullet_lists_ = 0;  // the unordered ones among them
  std::vector<unsigned> looks_{kPlain};
  std::vector<Link> links_;
  std::string link_text_;  // the shown text of the open links

  std::optional<LineBreaker> text_;  // a paragraph's, a heading's or a tight item's text
  unsigned heading_level_ = 0;
  bool blank_pending_ = false;

  bool in_code_ = false;
  std::string code_line_;
  std::size_t code_indent_ = 0;  // the columns of indentation that md4c gives a code line
  bool code_lines_out_ = false;

  Table table_;
  bool in_head_ = false;
  bool in_cell_ = false;
};

}  // namespace kwel::cli::markdown
