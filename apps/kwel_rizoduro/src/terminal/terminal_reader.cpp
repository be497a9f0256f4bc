#include "terminal_reader.hpp"

#include <dlfcn.h>
#include <histedit.h>
#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>

#include "terminal.hpp"

namespace kwel::cli {
namespace {

// The line editor's functions that the chat calls. Unless the program is linked statically,
// libedit is loaded when the chat reads its first line on a terminal: every other command
// would otherwise load and relocate libedit and what it uses (the terminal database, libbsd,
// libmd) at each start for nothing.
struct Editline {
  decltype(&::el_init) el_init;
  decltype(&::el_end) el_end;
  decltype(&::el_set) el_set;
  decltype(&::el_get) el_get;
  decltype(&::el_gets) el_gets;
  decltype(&::history_init) history_init;
  decltype(&::history_end) history_end;
  decltype(&::history) history;
};

#ifdef KWEL_EDITLINE_LINKED
std::expected<const Editline*, std::string> editline() {
  static constexpr Editline linked{&::el_init, &::el_end,       &::el_set,      &::el_get,
                                   &::el_gets, &::history_init, &::history_end, &::history};
  return &linked;
}
#else
template <class F>
bool resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

std::expected<Editline, std::string> load_editline() {
  // Loaded once and kept for the rest of the run.
  void* library = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
  Editline e{};
  if (library == nullptr || !resolve(library, "el_init", e.el_init) ||
      !resolve(library, "el_end", e.el_end) || !resolve(library, "el_set", e.el_set) ||
      !resolve(library, "el_get", e.el_get) || !resolve(library, "el_gets", e.el_gets) ||
      !resolve(library, "history_init", e.history_init) ||
      !resolve(library, "history_end", e.history_end) || !resolve(library, "history", e.history)) {
    return std::unexpected(std::string(dlerror()));
  }
  return e;
}

std::expected<const Editline*, std::string> editline() {
  static const auto loaded = load_editline();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}
#endif

class TerminalReader final : public LineReader {
 public:
  explicit TerminalReader(std::ostream& out) : out_(out) {}
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;
  ~TerminalReader() override {
    if (editor_ != nullptr) lib_->el_end(editor_);
    if (history_ != nullptr) lib_->history_end(history_);
  }

  std::expected<std::optional<std::string>, Error> read_line(std::string_view prompt) override {
    // libedit redraws the prompt's last line when the line changes; what comes before it
    // is written once, here.
    const auto last_line = prompt.rfind('\n') + 1;
    out_ << prompt.substr(0, last_line);
    if (auto flushed = flush_output(out_); !flushed) return std::unexpected(flushed.error());
    if (editor_ == nullptr) {
      if (auto started = start(); !started) return std::unexpected(std::move(started.error()));
    }
    prompt_.assign(prompt.substr(last_line));

    int count = 0;
    const char* read = lib_->el_gets(editor_, &count);
    if (count < 0) return std::unexpected(Error{std::string(read_failed)});
    if (read == nullptr || count == 0) return std::nullopt;
    std::string line(read, static_cast<std::size_t>(count));
    if (line.ends_with('\n')) line.pop_back();
    HistEvent event;
    if (!line.empty()) lib_->history(history_, &event, H_ENTER, line.c_str());
    return line;
  }

  // Typed as it comes, up to the end-of-file key; no line editing.
  std::expected<std::string, Error> read_all() override {
    std::string all;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin)) {
      all.append(buffer, count);
    }
    if (std::ferror(stdin)) {
      return std::unexpected(Error{std::string(read_failed)});
    }
    return all;
  }

  bool from_terminal() const override { return true; }

 private:
  std::expected<void, Error> start() {
    auto lib = editline();
    if (!lib) {
      return std::unexpected(
          Error{std::string(read_failed) + ": the line editor cannot be loaded: " + lib.error()});
    }
    lib_ = *lib;
    // The chat's text is UTF-8; libedit decodes the keys typed by the locale's character set.
    std::setlocale(LC_CTYPE, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");

    history_ = lib_->history_init();
    HistEvent event;
    lib_->history(history_, &event, H_SETSIZE, INT_MAX);
    editor_ = lib_->el_init("kwel_rizoduro", stdin, stdout, stderr);
    lib_->el_set(editor_, EL_CLIENTDATA, this);
    lib_->el_set(editor_, EL_PROMPT, &TerminalReader::prompt);
    lib_->el_set(editor_, EL_EDITOR, "emacs");
    lib_->el_set(editor_, EL_HIST, lib_->history, history_);
    // Signals leave the terminal as libedit found it and then take their default action.
    lib_->el_set(editor_, EL_SIGNAL, 1);
    lib_->el_set(editor_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    return {};
  }

  // Only ever called by the editor, so the line editor is there.
  static const char* prompt(EditLine* editor) {
    void* self = nullptr;
    (*editline())->el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<TerminalReader*>(self)->prompt_.c_str();
  }

  std::ostream& out_;
  std::string prompt_;
  const Editline* lib_ = nullptr;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
};

}  // namespace

std::unique_ptr<LineReader> terminal_reader(std::ostream& out) {
  return std::make_unique<TerminalReader>(out);
}

}  // namespace kwel::cli
