// Files that the user names on the command line (a session to keep, files for a prompt): what
// every read of one shares, and how its errors name it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kwel::cli {

// An open file descriptor, closed with its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A path as errors and prompts show it: its bytes, each sequence that is not UTF-8 as U+FFFD.
std::string shown_path(std::string_view path);

// What the system says of the error number `error`, such as "No such file or directory".
std::string system_reason(int error);

// "8 MiB": a limit as the errors and the help state it.
std::string in_mebibytes(std::size_t bytes);

// All that the open file `fd` holds, when that is at most `limit` bytes. The error is what
// follows the file's name in a sentence: "is a directory", "is larger than 8 MiB", "cannot be
// read: Permission denied".
std::expected<std::string, std::string> read_limited(int fd, std::size_t limit);

// Why `bytes` are not UTF-8 text, in the same form ("is not valid UTF-8 (byte 7)"); empty
// when they are.
std::string utf8_problem(std::string_view bytes);

}  // namespace kwel::cli
