// Tables, laid out once they are whole: columns as wide as their widest cell when the table
// fits the room; else the narrow columns keep their width and the wide ones share the rest,
// their cells wrapped (words cut where they must be). A table whose columns cannot have two
// columns each is shown stacked: each body row as lines of "heading: value".
#include <algorithm>
#include <limits>
#include <numeric>

#include "markdown_blocks.hpp"

namespace kwel::cli::markdown {

std::size_t Renderer::cell_end(std::size_t cell) const {
  return cell + 1 < table_.cells.size() ? table_.cells[cell + 1] : table_.atoms.size();
}

std::size_t Renderer::row_end(std::size_t row) const {
  return row + 1 < table_.rows.size() ? table_.rows[row + 1] : table_.cells.size();
}

void Renderer::write_table() {
  std::size_t columns = table_.align.size();
  for (std::size_t r = 0; r < table_.rows.size(); ++r) {
    columns = std::max(columns, row_end(r) - table_.rows[r]);
  }
  table_.align.resize(columns, MD_ALIGN_DEFAULT);
  // Each cell's width on one line, and each column's.
  std::vector<std::size_t> cell_widths(table_.cells.size());
  std::vector<std::size_t> natural(columns, 1);
  for (std::size_t r = 0; r < table_.rows.size(); ++r) {
    for (std::size_t c = table_.rows[r]; c < row_end(r); ++c) {
      LineBreaker one_line(std::numeric_limits<std::size_t>::max(), false,
                           [&](const Line& line) { cell_widths[c] = line.width(); });
      // (A cell's text has no line breaks: its hard ones are spaces.)
      table_.atoms.replay(one_line, table_.cells[c], cell_end(c));
      one_line.finish();
      natural[c - table_.rows[r]] = std::max(natural[c - table_.rows[r]], cell_widths[c]);
    }
  }
  const std::size_t room = content_width();
  const std::size_t borders = 3 * columns - 1;  // a space each side of a cell, bars between
  if (room < borders + 2 * columns) {
    write_stacked_table();
    return;
  }
  std::vector<std::size_t> widths = natural;
  if (std::reduce(natural.begin(), natural.end(), std::size_t{0}) + borders > room) {
    std::vector<std::size_t> order(columns);
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, {}, [&](std::size_t i) { return natural[i]; });
    std::size_t left = room - borders;
    for (std::size_t k = 0; k < columns; ++k) {
      const std::size_t i = order[k];
      widths[i] = std::min(natural[i], left / (columns - k));
      left -= widths[i];
    }
  }
  // Body rows are ruled apart when one of them takes more than a line: when a cell is wider
  // than its column, which is then at least two columns wide, so the cell wraps.
  bool tall = false;
  for (std::size_t r = table_.head_rows; r < table_.rows.size(); ++r) {
    for (std::size_t c = table_.rows[r]; c < row_end(r); ++c) {
      tall = tall || cell_widths[c] > widths[c - table_.rows[r]];
    }
  }
  Line rule_line;
  for (std::size_t i = 0; i < columns; ++i) {
    rule_line.add(kDim, (i > 0 ? "\u253c" : "") + repeated("\u2500", widths[i] + 2), 0);
  }

  separate();
  std::vector<std::vector<Line>> wrapped(columns);
  for (std::size_t r = 0; r < table_.rows.size(); ++r) {
    if (r > 0 && (r == table_.head_rows || (tall && r > table_.head_rows))) {
      line_.clear();
      Styler styler(line_, style_.colour);
      rule_line.style(styler);
      styler.end();
      emit(line_);
    }
    std::size_t height = 1;
    for (std::size_t i = 0; i < columns; ++i) {
      wrapped[i].clear();
      LineBreaker lines(widths[i], true, [&](const Line& line) { wrapped[i].push_back(line); });
      const std::size_t cell = table_.rows[r] + i;
      if (cell < row_end(r)) table_.atoms.replay(lines, table_.cells[cell], cell_end(cell));
      lines.finish();
      height = std::max(height, wrapped[i].size());
    }
    for (std::size_t h = 0; h < height; ++h) {
      Line line;
      for (std::size_t i = 0; i < columns; ++i) {
        if (i > 0) line.add(kDim, "\u2502", 1);
        const Line cell = h < wrapped[i].size() ? wrapped[i][h] : Line{};
        const std::size_t pad = widths[i] - std::min(widths[i], cell.width());
        std::size_t before = 0;
        if (table_.align[i] == MD_ALIGN_RIGHT) before = pad;
        if (table_.align[i] == MD_ALIGN_CENTER) before = pad / 2;
        line.add(kPlain, std::string(before + 1, ' '), before + 1, true);
        line.add(cell);
        line.add(kPlain, std::string(pad - before + 1, ' '), pad - before + 1, true);
      }
      line.drop_trailing_spaces();
      line_.clear();
      Styler styler(line_, style_.colour);
      line.style(styler);
      styler.end();
      emit(line_);
    }
  }
}

void Renderer::write_stacked_table() {
  const std::size_t first_body = std::min(table_.head_rows, table_.rows.size() - 1);
  for (std::size_t r = first_body; r < table_.rows.size(); ++r) {
    separate();
    for (std::size_t c = table_.rows[r]; c < row_end(r); ++c) {
      LineBreaker lines = wrapped({}, {"  ", kPlain, 2});
      const std::size_t head = table_.rows[0] + (c - table_.rows[r]);
      if (r != 0 && head < row_end(0)) {
        table_.atoms.replay(lines, table_.cells[head], cell_end(head));
        put_text(MD_TEXT_NORMAL, ": ", kBold, lines);
      }
      table_.atoms.replay(lines, table_.cells[c], cell_end(c));
      lines.finish();
    }
    blank_pending_ = true;
  }
}

}  // namespace kwel::cli::markdown
