// Code blocks: their lines go out as they end, each as the code was sent.
#include "markdown_blocks.hpp"

namespace kwel::cli::markdown {
namespace {

// Appends each atom's text: a code line, which is shown as it is.
class Appender final : public AtomSink {
 public:
  explicit Appender(std::string& out) : out_(out) {}
  void put(const Atom& atom) override { out_ += atom.text; }

 private:
  std::string& out_;
};

}  // namespace

// md4c gives a code line's indentation as spaces of its own, a tab among them turned into
// spaces. The line copies back as it was sent when that indentation is taken from the source.
void Renderer::code_text(MD_TEXTTYPE type, std::string_view text) {
  const bool in_source =
      text.data() >= source_.data() && text.data() + text.size() <= source_.data() + source_.size();
  if (!in_source && text == "\n") {
    end_code_line();
    return;
  }
  if (!in_source && text.find_first_not_of(' ') == std::string_view::npos) {
    code_indent_ += text.size();
    return;
  }
  code_indentation(in_source ? text.data() : nullptr);
  Appender line(code_line_);
  put_text(type, text, kCodeBlock, line);
}

// The indentation md4c gave before the text at `next`: the last `code_indent_` columns of its
// line in the source (tab stops every four columns) when they are blanks that start at a
// character's edge, so that a tab stays a tab; else spaces.
void Renderer::code_indentation(const char* next) {
  if (code_indent_ == 0) return;
  std::string_view blanks;
  if (next != nullptr) {
    const auto end = static_cast<std::size_t>(next - source_.data());
    const std::size_t line_end = source_.substr(0, end).find_last_of("\r\n");
    const std::size_t line = line_end == std::string_view::npos ? 0 : line_end + 1;
    const auto columns = [&](std::size_t to) {
      std::size_t column = 0;
      for (std::size_t i = line; i < to; ++i) {
        column = source_[i] == '\t' ? column / 4 * 4 + 4 : column + 1;
      }
      return column;
    };
    const std::size_t total = columns(end);
    std::size_t start = end;
    while (start > line && (source_[start - 1] == ' ' || source_[start - 1] == '\t')) --start;
    for (std::size_t column = columns(start); start < end; ++start) {
      if (total - column == code_indent_) {
        blanks = source_.substr(start, end - start);
        break;
      }
      column = source_[start] == '\t' ? column / 4 * 4 + 4 : column + 1;
    }
  }
  if (blanks.empty()) {
    code_line_.append(code_indent_, ' ');
  } else {
    code_line_ += blanks;
  }
  code_indent_ = 0;
}

// Code keeps its lines as they are: never wrapped, at the indentation of its container and
// none of its own, so that it copies back from the terminal as it was sent.
void Renderer::end_code_line() {
  code_indentation(nullptr);
  if (code_line_.empty()) {
    emit("");
  } else {
    emit_styled(kCodeBlock, code_line_);
  }
  code_line_.clear();
  code_lines_out_ = true;
}

}  // namespace kwel::cli::markdown
