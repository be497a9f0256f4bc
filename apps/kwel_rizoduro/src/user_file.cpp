/*
 * Loads an open descriptor's bytes under a limit and words what can go wrong. Failures come back
 * as text that completes a sentence begun with the file's name, so callers add the name
 * themselves.
 */
#include "user_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::string shown_path(std::string_view path) {
  return openrpc::lossy_utf8(path);
}

std::string system_reason(int error) {
  return std::generic_category().message(error);
}

std::string in_mebibytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

std::expected<std::string, std::string> read_limited(int fd, std::size_t limit) {
  struct stat about{};
  if (::fstat(fd, &about) != 0) return std::unexpected("cannot be read: " + system_reason(errno));
  if (S_ISDIR(about.st_mode)) return std::unexpected("is a directory");
  const auto too_large = [limit] {
    return std::unexpected("is larger than " + in_mebibytes(limit));
  };
  if (S_ISREG(about.st_mode) && static_cast<std::size_t>(about.st_size) > limit) {
    return too_large();
  }
  // A pipe says nothing of its size, and a file may grow while it is read: one byte more than
  // the limit is read to tell.
  std::string bytes;
  // A regular file of 10 bytes gets 11, so the read that finds its end needs no growth.
  bytes.resize(S_ISREG(about.st_mode) ? static_cast<std::size_t>(about.st_size) + 1 : 64 * 1024);
  std::size_t filled = 0;
  while (true) {
    // Here filled is at most limit, so the buffer does grow and read is not asked for zero bytes,
    // which would pass for the end. With a limit of 8 MiB, a full 8 MiB buffer grows by one byte.
    if (filled == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected("cannot be read: " + system_reason(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled > limit) return too_large();
  }
  bytes.resize(filled);
  return bytes;
}

std::string utf8_problem(std::string_view bytes) {
  const std::size_t valid = openrpc::utf8_valid_prefix(bytes);
  if (valid == bytes.size()) return {};
  return "is not valid UTF-8 (byte " + std::to_string(valid + 1) + ")";
}

}  // namespace kwel::cli
