#include "terminal_reader.hpp"

#include <dlfcn.h>
#include <histedit.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "inert_text.hpp"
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
  decltype(&::el_wset) el_wset;
  decltype(&::el_get) el_get;
  decltype(&::el_gets) el_gets;
  decltype(&::el_wgetc) el_wgetc;
  decltype(&::el_line) el_line;
  decltype(&::el_insertstr) el_insertstr;
  decltype(&::el_winsertstr) el_winsertstr;
  decltype(&::history_init) history_init;
  decltype(&::history_end) history_end;
  decltype(&::history) history;
};

#ifdef KWEL_EDITLINE_LINKED
std::expected<const Editline*, std::string> editline() {
  static constexpr Editline linked{
      &::el_init,      &::el_end,      &::el_set,  &::el_wset,      &::el_get,
      &::el_gets,      &::el_wgetc,    &::el_line, &::el_insertstr, &::el_winsertstr,
      &::history_init, &::history_end, &::history};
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
      !resolve(library, "el_wset", e.el_wset) || !resolve(library, "el_get", e.el_get) ||
      !resolve(library, "el_gets", e.el_gets) || !resolve(library, "el_wgetc", e.el_wgetc) ||
      !resolve(library, "el_line", e.el_line) ||
      !resolve(library, "el_insertstr", e.el_insertstr) ||
      !resolve(library, "el_winsertstr", e.el_winsertstr) ||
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

// Bracketed paste: while it is on, the terminal wraps whatever is pasted between these two
// markers, so a pasted block reaches the line being edited as text, its line breaks included,
// and not as keys that would send each of its lines.
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
constexpr char kPasteStart[] = "\x1b[200~";
constexpr std::wstring_view kPasteEnd = L"\x1b[201~";

// The signals whose default action ends the process while a line is read.
constexpr std::array kEndingSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Leaves the terminal without paste mode, then lets the signal take its default action, which
// its one-shot handler has put back: the process ends as it would have without us.
extern "C" void end_paste_mode(int signal) {
  (void)!::write(STDOUT_FILENO, kPasteOff.data(), kPasteOff.size());
  ::raise(signal);
}

// Bracketed paste for the length of one read: on just before it, and off when it ends, before
// anything else is written, and also when a signal ends the process meanwhile. (libedit
// restores the terminal's own modes itself, before it passes the signal on to the handler
// that was there when the read began: ours.)
class PasteMode {
 public:
  PasteMode() {
    struct sigaction ending{};
    ending.sa_handler = end_paste_mode;
    ending.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&ending.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &ending, &before_[i]);
    }
    (void)!::write(STDOUT_FILENO, kPasteOn.data(), kPasteOn.size());
  }
  ~PasteMode() {
    (void)!::write(STDOUT_FILENO, kPasteOff.data(), kPasteOff.size());
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &before_[i], nullptr);
    }
  }
  PasteMode(const PasteMode&) = delete;
  PasteMode& operator=(const PasteMode&) = delete;

 private:
  std::array<struct sigaction, kEndingSignals.size()> before_{};
};

class TerminalReader final : public LineReader {
 public:
  explicit TerminalReader(Output out) : out_(out) {}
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
    out_.stream << prompt.substr(0, last_line);
    if (auto flushed = flush_output(out_.stream); !flushed) return std::unexpected(flushed.error());
    if (editor_ == nullptr) {
      if (auto started = start(); !started) return std::unexpected(std::move(started.error()));
    }
    prompt_.assign(prompt.substr(last_line));

    int count = 0;
    const char* read = nullptr;
    {
      std::optional<PasteMode> paste;
      if (pastes_) paste.emplace();
      read = lib_->el_gets(editor_, &count);
    }
    if (count < 0) return std::unexpected(Error{std::string(read_failed)});
    if (read == nullptr || count == 0) return std::nullopt;
    std::string line(read, static_cast<std::size_t>(count));
    if (line.ends_with('\n')) line.pop_back();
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
  bool edits_lines() const override { return true; }

  void remember(std::string_view line) override {
    if (history_ == nullptr || line.empty()) return;
    HistEvent event;
    lib_->history(history_, &event, H_ENTER, std::string(line).c_str());
  }

  void complete_with(const Completion& completion) override { completion_ = completion; }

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

    // A terminal that says it is dumb would show the mode's sequences as text.
    pastes_ = !out_.screen.dumb;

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
    // The wide form keeps the names as given; the narrow one copies them and never frees
    // the copies.
    lib_->el_wset(editor_, EL_ADDFN, L"kwel-paste", L"Insert a bracketed paste",
                  &TerminalReader::paste);
    lib_->el_set(editor_, EL_BIND, kPasteStart, "kwel-paste", nullptr);
    lib_->el_wset(editor_, EL_ADDFN, L"kwel-complete", L"Complete the word before the cursor",
                  &TerminalReader::complete);
    lib_->el_set(editor_, EL_BIND, "^I", "kwel-complete", nullptr);
    return {};
  }

  // The reader that set up `editor`. Only ever called by the editor, so the line editor is
  // there.
  static TerminalReader& self(EditLine* editor) {
    void* self = nullptr;
    (*editline())->el_get(editor, EL_CLIENTDATA, &self);
    return *static_cast<TerminalReader*>(self);
  }

  static const char* prompt(EditLine* editor) { return self(editor).prompt_.c_str(); }

  // Bound to the marker that starts a paste: the text up to the end marker goes into the line
  // at the cursor, and the line is sent only when Enter is pressed after it.
  static unsigned char paste(EditLine* editor, int /*key*/) {
    const Editline& lib = *self(editor).lib_;
    std::wstring text;
    wchar_t c = 0;
    while (!text.ends_with(kPasteEnd) && lib.el_wgetc(editor, &c) == 1) {
      // A pasted line break comes as a carriage return, or as a line feed where the terminal
      // turns one into the other; a NUL cannot be part of a line.
      if (c == L'\r') c = L'\n';
      if (c != L'\0') text += c;
    }
    if (text.ends_with(kPasteEnd)) text.resize(text.size() - kPasteEnd.size());
    if (text.empty()) return CC_NORM;
    return lib.el_winsertstr(editor, text.c_str()) == 0 ? CC_REFRESH : CC_REFRESH_BEEP;
  }

  // Bound to Tab: what the completion offers for the word before the cursor. One word is
  // put in whole; several have what they share put in, and once that is in, are listed
  // below the line.
  static unsigned char complete(EditLine* editor, int /*key*/) {
    TerminalReader& reader = self(editor);
    if (!reader.completion_) return CC_ERROR;
    const LineInfo* line = reader.lib_->el_line(editor);
    const std::string_view before(line->buffer,
                                  static_cast<std::size_t>(line->cursor - line->buffer));
    const std::string_view word = before.substr(before.rfind(' ') + 1);
    const std::vector<std::string> words = reader.completion_(before);
    if (words.empty()) return CC_ERROR;
    std::string_view shared = words.front();
    for (const auto& other : words) {
      shared = shared.substr(
          0, static_cast<std::size_t>(std::ranges::mismatch(shared, other).in1 - shared.begin()));
    }
    // What is put in never ends inside a character.
    while (shared.size() > word.size() && (words.front()[shared.size()] & 0xC0) == 0x80) {
      shared.remove_suffix(1);
    }
    std::string added(shared.substr(std::min(word.size(), shared.size())));
    if (words.size() == 1) added += ' ';
    if (!added.empty()) {
      return reader.lib_->el_insertstr(editor, added.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
    }
    // The words may come from a daemon.
    std::string listed;
    for (const auto& each : words)
      listed += (listed.empty() ? "" : "  ") + inert_name(reader.out_.screen, each);
    reader.out_.stream << '\n' << listed << '\n' << std::flush;
    return CC_REDISPLAY;
  }

  Output out_;
  std::string prompt_;
  Completion completion_;
  bool pastes_ = false;
  const Editline* lib_ = nullptr;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
};

}  // namespace

std::unique_ptr<LineReader> terminal_reader(const Output& out) {
  return std::make_unique<TerminalReader>(out);
}

}  // namespace kwel::cli
