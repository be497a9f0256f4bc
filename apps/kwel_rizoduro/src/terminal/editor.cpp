#include "editor.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "terminal.hpp"

extern char** environ;  // NOLINT(readability-identifier-naming): the system's own name

namespace kwel::cli {
namespace {

std::string reason(int error) {
  return std::strerror(error);
}

// The user's editor: a command line of their own, for the shell to read as they wrote it
// ("code --wait" works as well as "vi").
std::string editor_command() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    if (const auto value = environment(name); !value.empty()) return std::string(value);
  }
  return "vi";
}

// A new empty file that only the user may read or write, removed when this goes.
class TemporaryFile {
 public:
  static std::expected<TemporaryFile, std::string> make() {
    const auto given = environment("TMPDIR");
    const std::string directory = given.empty() ? "/tmp" : std::string(given);
    // The suffix tells the editor that the text is Markdown, as the replies are.
    std::string path = directory + "/kwel_rizoduro-XXXXXX.md";
    const int fd = ::mkstemps(path.data(), 3);
    if (fd < 0) {
      return std::unexpected("no file to edit can be made in " + directory + ": " + reason(errno));
    }
    ::close(fd);
    return TemporaryFile(std::move(path));
  }
  TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Ctrl-C and Ctrl-\ typed in the editor reach every process in the terminal's foreground
// group: while the editor runs they are the editor's alone, and do not end the chat under it.
class KeysToEditor {
 public:
  KeysToEditor() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kKeySignals.size(); ++i) {
      ::sigaction(kKeySignals[i], &ignore, &before_[i]);
    }
  }
  ~KeysToEditor() {
    for (std::size_t i = 0; i < kKeySignals.size(); ++i) {
      ::sigaction(kKeySignals[i], &before_[i], nullptr);
    }
  }
  KeysToEditor(const KeysToEditor&) = delete;
  KeysToEditor& operator=(const KeysToEditor&) = delete;

  static constexpr std::array kKeySignals{SIGINT, SIGQUIT};

 private:
  std::array<struct sigaction, kKeySignals.size()> before_{};
};

// Runs the editor on `path` and waits for it. The path goes to the shell as an argument of
// its own, never into the words it reads.
std::expected<void, std::string> run_editor(const std::string& command, const std::string& path) {
  std::string script = command + " \"$@\"";
  std::string shell = "sh";
  std::string option = "-c";
  std::string name = command;
  std::string file = path;
  std::array<char*, 6> argv{shell.data(), option.data(), script.data(),
                            name.data(),  file.data(),   nullptr};

  const KeysToEditor keys;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : KeysToEditor::kKeySignals) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::unexpected("the editor cannot be started: " + reason(spawned));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected("the editor cannot be waited for: " + reason(errno));
  }
  if (WIFSIGNALED(status)) {
    return std::unexpected("the editor " + command + " was ended by signal " +
                           std::to_string(WTERMSIG(status)));
  }
  if (WEXITSTATUS(status) != 0) {
    return std::unexpected("the editor " + command + " ended with status " +
                           std::to_string(WEXITSTATUS(status)));
  }
  return {};
}

// The file as the editor left it, up to the limit. The editor may have put a new file in the
// old one's place, so it is opened anew.
std::expected<std::string, std::string> read_back(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("the edited file cannot be read: " + reason(errno));
  std::string text;
  std::array<char, 65536> buffer{};
  ssize_t count = 0;
  while ((count = ::read(fd, buffer.data(), buffer.size())) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 || text.size() + static_cast<std::size_t>(count) > kMostEditedBytes) break;
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  const int error = errno;
  ::close(fd);
  if (count < 0) return std::unexpected("the edited file cannot be read: " + reason(error));
  if (count > 0)
    return std::unexpected("the text is larger than " + std::to_string(kMostEditedBytes >> 20) +
                           " MiB");
  return text;
}

}  // namespace

std::expected<std::string, std::string> edit_text() {
  auto file = TemporaryFile::make();
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto edited = run_editor(editor_command(), file->path()); !edited) {
    return std::unexpected(std::move(edited.error()));
  }
  return read_back(file->path());
}

}  // namespace kwel::cli
