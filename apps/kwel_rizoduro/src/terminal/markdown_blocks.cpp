/*
 * Turns the parser's events into finished lines of terminal output. Blocks keep stacks of
 * containers (quote bars, item markers), lists and looks; text becomes atoms that put() sends to
 * the open paragraph or heading, or to the table being gathered. Wrapped lines come back through
 * emit(), which puts the containers' prefix before them. Blank lines are put off: leaving a block
 * only notes that one may be due, and separate() writes it when more output follows. Open text
 * must be flushed before the containers around it change.
 */
#include "markdown_blocks.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "display_width.hpp"

namespace kwel::cli::markdown {

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

void Renderer::enter_block(MD_BLOCKTYPE type, void* detail) {
  if (type != MD_BLOCK_TH && type != MD_BLOCK_TD && type != MD_BLOCK_TR && type != MD_BLOCK_THEAD &&
      type != MD_BLOCK_TBODY) {
    // A tight item's text has no paragraph around it, so a block that starts inside the item, such
    // as a nested list, is what ends that text.
    flush_text();
  }
  switch (type) {
    case MD_BLOCK_QUOTE:
      separate();
      push_container("\u2502 ", "\u2502 ", kDim, 2);
      break;
    case MD_BLOCK_UL:
      lists_.push_back({.next = 1,
                        .delimiter = '.',
                        .ordered = false,
                        .tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0});
      ++bullet_lists_;
      break;
    case MD_BLOCK_OL: {
      const auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      lists_.push_back({.next = ol->start,
                        .delimiter = ol->mark_delimiter,
                        .ordered = true,
                        .tight = ol->is_tight != 0});
      break;
    }
    case MD_BLOCK_LI:
      // The blank line comes before the item's container is pushed, so it carries only the
      // prefixes of the containers around the item.
      separate();
      enter_item(*static_cast<MD_BLOCK_LI_DETAIL*>(detail));
      break;
    case MD_BLOCK_HR:
      separate();
      emit_styled(kDim, repeated("\u2500", content_width()));
      break;
    case MD_BLOCK_H:
      heading_level_ = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      looks_.push_back(kBold);
      break;
    case MD_BLOCK_CODE: {
      // The language goes on a line of its own, indented, so that the code's lines below it
      // are the code alone.
      in_code_ = true;
      separate();
      const MD_ATTRIBUTE& language = static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang;
      if (language.size > 0) {
        const Lead indent{"  ", kPlain, 2};
        LineBreaker lines = wrapped(indent, indent);
        put_attribute(language, kDim, lines);
        lines.finish();
      }
      break;
    }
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
      // Each row is kept as the index of its first cell: with three columns, the rows hold 0, 3,
      // 6.
      table_.rows.push_back(table_.cells.size());
      if (in_head_) ++table_.head_rows;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      // Only the first row sets the columns' alignment; later rows would add the same columns
      // again.
      if (table_.rows.size() == 1) {
        table_.align.push_back(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
      }
      table_.cells.push_back(table_.atoms.start_part());
      in_cell_ = true;
      looks_.push_back(type == MD_BLOCK_TH ? kBold : kPlain);
      break;
    default:
      break;
  }
}

void Renderer::leave_block(MD_BLOCKTYPE type) {
  switch (type) {
    case MD_BLOCK_QUOTE:
      flush_text();
      pop_container();
      break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      if (!lists_.back().ordered) --bullet_lists_;
      lists_.pop_back();
      break;
    case MD_BLOCK_LI:
      // Flushing first lets the item's own text use up its marker; if first_unstarted_ is still
      // below the depth afterwards, nothing was written in the item.
      flush_text();
      // An empty item still shows its marker.
      if (first_unstarted_ < depth()) {
        separate();
        emit("");
      }
      pop_container();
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
      // Every line has gone out at its line feed but the last, unless that was empty; a block
      // without code shows one empty line.
      if (!code_line_.empty() || code_indent_ > 0 || !code_lines_out_) end_code_line();
      in_code_ = false;
      code_lines_out_ = false;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      in_cell_ = false;
      looks_.pop_back();
      return;
    case MD_BLOCK_TABLE:
      write_table();
      table_ = Table{};
      break;
    case MD_BLOCK_DOC:
    case MD_BLOCK_HR:
      break;
    default:
      return;
  }
  // By now a list that ended is off lists_, so after a nested list it is the list around it that
  // decides.
  blank_pending_ = !in_tight_list();
}

void Renderer::enter_span(MD_SPANTYPE type, void* detail) {
  // A span adds to the look around it, so strong text inside emphasis is both bold and italic.
  unsigned look = looks_.back();
  const MD_ATTRIBUTE* target = nullptr;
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
      target = &static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
      break;
    case MD_SPAN_IMG:
      target = &static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
      break;
    default:
      break;
  }
  if (target != nullptr) {
    look |= kUnderline;
    // The target is saved now because leave_span() is not given the span's details. The offset
    // marks where this link's own text starts in link_text_, which nested links and images share.
    Link& link = links_.emplace_back(Link{{}, link_text_.size()});
    put_attribute(*target, kPlain, link.target);
  }
  looks_.push_back(look);
}

void Renderer::leave_span(MD_SPANTYPE type) {
  looks_.pop_back();
  if (type != MD_SPAN_A && type != MD_SPAN_IMG) return;
  Link link = std::move(links_.back());
  links_.pop_back();
  // This view is compared before anything more is put: inside an outer link, put() appends to
  // link_text_ and could move the bytes under it.
  const std::string_view shown = std::string_view(link_text_).substr(link.text_start);
  const std::string_view target = link.target.text();
  // The address follows the text unless the text already says it, as an autolink's does.
  const bool says_it =
      shown == target || (target.starts_with("mailto:") && target.substr(7) == shown);
  if (!says_it) {
    const unsigned look = looks_.back();
    // The address goes through put() like the text before it, so "docs" with target "/a" reads
    // "docs (/a)", in a table cell too.
    put({.kind = Atom::space, .look = look, .text = " ", .width = 1});
    put_text(MD_TEXT_NORMAL, "(", look | kDim, *this);
    link.target.replay(*this, 0, link.target.size(), look | kDim);
    put_text(MD_TEXT_NORMAL, ")", look | kDim, *this);
  }
  // While an outer link is open, its text_start still points into this text.
  if (links_.empty()) link_text_.clear();
}

void Renderer::text(MD_TEXTTYPE type, std::string_view text) {
  if (in_code_) {
    code_text(type, text);
    return;
  }
  switch (type) {
    case MD_TEXT_BR:
      // In a table cell a hard break becomes a space, like a soft one.
      if (!in_cell_) {
        put({.kind = Atom::line_break, .look = looks_.back()});
        break;
      }
      [[fallthrough]];
    case MD_TEXT_SOFTBR:
      put({.kind = Atom::space, .look = looks_.back(), .text = " ", .width = 1});
      break;
    default:
      put_text(type, text, looks_.back(), *this);
  }
}

void Renderer::put(const Atom& atom) {
  if (!links_.empty()) link_text_ += atom.text;
  if (in_cell_) {
    table_.atoms.put(atom);
    return;
  }
  // The text opens at its first atom, so a heading or paragraph without any writes neither a line
  // nor the blank line before it.
  if (!text_) {
    separate();
    if (heading_level_ > 0) {
      // A level 2 heading starts with "## ", three columns, and its further lines with three
      // spaces.
      const std::size_t width = heading_level_ + 1;
      text_.emplace(wrapped({repeated("#", heading_level_) + " ", kBold, width},
                            {std::string(width, ' '), kPlain, width}));
    } else {
      text_.emplace(wrapped({}, {}));
    }
  }
  text_->put(atom);
}

void Renderer::push_container(std::string first, std::string rest, unsigned look,
                              std::size_t width) {
  // Containers may take up half the window: at 80 columns, twenty nested quotes of two columns fit
  // and the next is hidden. Once one is hidden, all deeper ones are too, even narrower ones, so
  // the hidden are always the innermost and pop_container() can take them off first by count
  // alone.
  if (hidden_ == 0 && indent_ + width <= style_.width / 2) {
    containers_.push_back({std::move(first), std::move(rest), look, width});
    indent_ += width;
  } else {
    ++hidden_;
  }
}

void Renderer::pop_container() {
  if (hidden_ > 0) {
    --hidden_;
  } else {
    indent_ -= containers_.back().width;
    containers_.pop_back();
  }
  // The next container pushed takes the freed index and must count as unstarted, or the second
  // item of a list would show no marker.
  first_unstarted_ = std::min(first_unstarted_, depth());
}

void Renderer::enter_item(const MD_BLOCK_LI_DETAIL& item) {
  List& list = lists_.back();
  std::string marker;
  if (list.ordered) {
    marker = std::to_string(list.next++) + list.delimiter;
  } else {
    static constexpr std::array<std::string_view, 3> kBullets{"\u2022", "\u25e6", "\u25aa"};
    // Only bullet lists count, so a numbered list between them does not change the bullet; the
    // fourth level starts again with the first one.
    marker = kBullets[(bullet_lists_ - 1) % kBullets.size()];
  }
  if (item.is_task != 0) marker += item.task_mark == ' ' ? " [ ]" : " [x]";
  marker += ' ';
  const std::size_t width = display_width(marker);
  push_container(std::move(marker), std::string(width, ' '), kPlain, width);
}

std::size_t Renderer::content_width() const {
  // push_container() keeps indent_ within half the window, so the subtraction cannot wrap below
  // zero.
  return std::max<std::size_t>(style_.width - indent_, 1);
}

// One line of output: the containers' prefix, then `content`. A line with no content has no
// spaces at its end. The blank line between two blocks shows no container's first-line marker,
// and leaves it for the block after it.
void Renderer::emit(std::string_view content, bool between_blocks) {
  std::vector<std::string_view> lead;
  lead.reserve(containers_.size());
  for (std::size_t i = 0; i < containers_.size(); ++i) {
    const bool first = i >= first_unstarted_ && !between_blocks;
    lead.emplace_back(first ? containers_[i].first : containers_[i].rest);
  }
  if (content.empty()) {
    while (!lead.empty()) {
      auto& last = lead.back();
      // For a prefix of spaces alone the search gives npos, and adding 1 wraps it to 0, which
      // leaves the prefix empty. It is then dropped and the one before it trimmed, so a quote
      // holding an item keeps just its bar.
      last = last.substr(0, last.find_last_not_of(' ') + 1);
      if (!last.empty()) break;
      lead.pop_back();
    }
  }
  Styler styler(out_, style_.colour);
  for (std::size_t i = 0; i < lead.size(); ++i) styler.put(containers_[i].look, lead[i]);
  styler.end();
  out_ += content;
  out_ += '\n';
  if (!between_blocks) first_unstarted_ = depth();
}

void Renderer::emit_styled(unsigned look, std::string_view text) {
  line_.clear();
  Styler styler(line_, style_.colour);
  styler.put(look, text);
  styler.end();
  emit(line_);
}

// The blank line between two blocks, inside the containers they share.
void Renderer::separate() {
  if (!blank_pending_) return;
  // Cleared at once, so a quote, an item and a paragraph that open together get one blank line
  // between them.
  blank_pending_ = false;
  emit("", true);
}

// Lines after `first` (the first line) or `rest` (the others); every line gets the room that
// the wider of the two leaves.
LineBreaker Renderer::wrapped(Lead first, Lead rest) {
  // The room is fixed here, from the containers open now, while emit() reads them for each line;
  // hence the flush before they change.
  const std::size_t width = content_width();
  const std::size_t lead_width = std::max(first.width, rest.width);
  // In an 80-column window without containers, a "## " heading has 77 columns for its words.
  const std::size_t room = width > lead_width ? width - lead_width : 1;
  // The callback holds `this`, so the renderer must stay where it is while a LineBreaker made here
  // lives.
  return {room, false,
          [this, first = std::move(first), rest = std::move(rest),
           is_first = true](const Line& line) mutable {
            const Lead& lead = is_first ? first : rest;
            is_first = false;
            line_.clear();
            Styler styler(line_, style_.colour);
            styler.put(lead.look, lead.text);
            line.style(styler);
            styler.end();
            emit(line_);
          }};
}

// The end of a paragraph's, a heading's or a tight list item's text.
void Renderer::flush_text() {
  // Without open text, a blank line already due is left as it stands.
  if (!text_) return;
  text_->finish();
  text_.reset();
  blank_pending_ = !in_tight_list();
}

}  // namespace kwel::cli::markdown
