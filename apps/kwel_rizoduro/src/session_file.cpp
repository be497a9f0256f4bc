#include "session_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "kwel/openrpc/json_record.hpp"

namespace kwel::cli {
namespace {

namespace json = openrpc::json;

constexpr std::string_view kFormat = "kwel_rizoduro.session/1";

// The file's layout, declared once for writing and reading.
struct SessionDocument {
  std::string format;
  std::string model;
  std::optional<std::string> system;
  std::vector<rizoduro_sdk::Message> messages;
};
BOOST_DESCRIBE_STRUCT(SessionDocument, (), (format, model, system, messages))

std::unexpected<Error> session_error(std::string_view path, const std::string& what) {
  return std::unexpected(Error{"Session file " + shown_path(path) + " " + what});
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The conversation in FILE's bytes, or what keeps them from being one.
std::expected<Session, std::string> read_session(const std::string& bytes) {
  if (auto problem = utf8_problem(bytes); !problem.empty()) return std::unexpected(problem);
  auto value = json::parse_value(bytes);
  if (!value) return std::unexpected("cannot be read as JSON: " + value.error());
  // The marker first: a later layout may differ in any other key.
  const auto marker = value->is_object() ? value->find("format") : value->end();
  if (marker == value->end() || !marker->is_string()) {
    return std::unexpected(R"(is not a conversation: it has no "format" of ")" +
                           std::string(kFormat) + "\"");
  }
  if (*marker != kFormat) {
    return std::unexpected("is in the format \"" + marker->get<std::string>() +
                           "\", which this program does not read");
  }
  auto document = json::from_value<SessionDocument>(std::move(*value));
  if (!document) return std::unexpected("is not a conversation: " + document.error());
  return Session{std::move(document->model), std::move(document->system),
                 std::move(document->messages)};
}

// Writes all of `bytes` to `fd`.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

std::expected<SessionFile, Error> SessionFile::open(const std::string& path) {
  // The run that holds FILE may replace it between our open and our lock; then the file we
  // locked is no longer FILE, and the next try meets the one that is, locked.
  constexpr int kTries = 4;
  for (int tries = 0; tries < kTries; ++tries) {
    bool created = false;
    FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd && errno == ENOENT) {
      fd = FileDescriptor(
          ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (!fd && errno == EEXIST) continue;  // another run made it meanwhile
      if (!fd) return session_error(path, "cannot be created: " + system_reason(errno));
      created = true;
    } else if (!fd) {
      const int error = errno;
      struct stat link{};
      // Each save replaces FILE, so a link would be replaced by a file and its target left
      // behind, no longer kept.
      if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        return session_error(path, "is a symbolic link; name the file it leads to");
      }
      return session_error(path, "cannot be read: " + system_reason(error));
    }
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0) {
      return session_error(path, "cannot be read: " + system_reason(errno));
    }
    if (S_ISDIR(opened.st_mode)) return session_error(path, "is a directory");
    if (!S_ISREG(opened.st_mode)) return session_error(path, "is not a regular file");
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return session_error(path, "is in use by another run");
      return session_error(path, "cannot be locked: " + system_reason(errno));
    }
    struct stat named{};
    if (::stat(path.c_str(), &named) != 0 || !same_file(opened, named)) continue;

    SessionFile file(path, std::move(fd), created ? 0600 : opened.st_mode & 07777, created);
    if (created) return file;
    auto bytes = read_limited(file.locked_.get(), kMostSessionBytes);
    if (!bytes) return session_error(path, bytes.error());
    if (bytes->empty()) return file;
    auto session = read_session(*bytes);
    if (!session) return session_error(path, session.error());
    file.held_ = std::move(*session);
    return file;
  }
  return session_error(path, "is in use by another run");
}

SessionFile::~SessionFile() {
  if (!locked_ || !created_) return;
  struct stat locked{};
  struct stat named{};
  if (::fstat(locked_.get(), &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
      same_file(locked, named)) {
    ::unlink(path_.c_str());
  }
}

std::expected<void, Error> SessionFile::save(const Session& session) {
  const auto failed = [this](int error) {
    return session_error(path_, "cannot be written: " + system_reason(error));
  };
  auto document = json::to_json(
      SessionDocument{std::string(kFormat), session.model, session.system, session.messages});
  if (!document) return session_error(path_, "cannot be written: " + document.error());
  document->push_back('\n');

  const std::size_t slash = path_.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = path_.substr(0, name) + "." + path_.substr(name) + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return failed(errno);
  // Locked before it is FILE, so that no other run can lock it first once it is.
  if (::fchmod(fd.get(), mode_) != 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
      !write_all(fd.get(), *document) || ::fsync(fd.get()) != 0 ||
      ::rename(temporary.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failed(error);
  }
  locked_ = std::move(fd);
  created_ = false;
  // The rename is on disk once the directory that records it is.
  const std::string directory = name == 0 ? "." : name == 1 ? "/" : path_.substr(0, name - 1);
  const FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || ::fsync(dir.get()) != 0) return failed(errno);
  return {};
}

std::expected<void, Error> write_session(const std::string& path, const Session& session) {
  auto file = SessionFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->save(session);
}

}  // namespace kwel::cli
