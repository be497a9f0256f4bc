#include "terminal_reader.hpp"

#include <histedit.h>
#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>

#include "output.hpp"

namespace kwel::cli {
namespace {

class TerminalReader final : public LineReader {
 public:
  explicit TerminalReader(std::ostream& out) : out_(out) {}
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;
  ~TerminalReader() override {
    if (editor_ != nullptr) el_end(editor_);
    if (history_ != nullptr) history_end(history_);
  }

  std::expected<std::optional<std::string>, openrpc::Error> read_line(
      std::string_view prompt) override {
    // libedit redraws the prompt's last line when the line changes; what comes before it
    // is written once, here.
    const auto last_line = prompt.rfind('\n') + 1;
    out_ << prompt.substr(0, last_line);
    if (auto flushed = flush_output(out_); !flushed) return std::unexpected(flushed.error());
    if (editor_ == nullptr) start();
    prompt_.assign(prompt.substr(last_line));

    int count = 0;
    const char* read = el_gets(editor_, &count);
    if (count < 0)
      return std::unexpected(openrpc::Error{openrpc::ErrorKind::io, std::string(read_failed)});
    if (read == nullptr || count == 0) return std::nullopt;
    std::string line(read, static_cast<std::size_t>(count));
    if (line.ends_with('\n')) line.pop_back();
    HistEvent event;
    if (!line.empty()) history(history_, &event, H_ENTER, line.c_str());
    return line;
  }

  // Typed as it comes, up to the end-of-file key; no line editing.
  std::expected<std::string, openrpc::Error> read_all() override {
    std::string all;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin)) {
      all.append(buffer, count);
    }
    if (std::ferror(stdin)) {
      return std::unexpected(openrpc::Error{openrpc::ErrorKind::io, std::string(read_failed)});
    }
    return all;
  }

 private:
  void start() {
    // The chat's text is UTF-8; libedit decodes the keys typed by the locale's character set.
    std::setlocale(LC_CTYPE, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");

    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, INT_MAX);
    editor_ = el_init("kwel_rizoduro", stdin, stdout, stderr);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_PROMPT, &TerminalReader::prompt);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_HIST, history, history_);
    // Signals leave the terminal as libedit found it and then take their default action.
    el_set(editor_, EL_SIGNAL, 1);
    el_set(editor_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  }

  static const char* prompt(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<TerminalReader*>(self)->prompt_.c_str();
  }

  std::ostream& out_;
  std::string prompt_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
};

}  // namespace

std::unique_ptr<LineReader> terminal_reader(std::ostream& out) {
  return std::make_unique<TerminalReader>(out);
}

}  // namespace kwel::cli
