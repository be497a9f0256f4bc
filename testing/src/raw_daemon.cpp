/*
 * Serves scripted, byte-level exchanges on a Unix stream socket. A background thread accepts one
 * connection at a time, drops the first as a probe and hands later ones to the script as a
 * RawConnection, which reads, sends and drains on the raw descriptor. The thread and the
 * destructor share the stop flag and the descriptor being served, both guarded by the mutex. The
 * destructor shuts the sockets down to unblock the thread, joins it, and only then closes the
 * listener and unlinks the path.
 */
#include "kwel/testing/raw_daemon.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kwel::testing {

sockaddr_un unix_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

int listen_unix(const std::string& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::system_category(), "socket");
  const sockaddr_un address = unix_address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    // Saved first, because close may overwrite errno before the exception is built.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::system_category(), "listen on " + path);
  }
  return fd;
}

// --- RawConnection ----------------------------------------------------------------------------

// Peeks, then takes exactly up to the end, so that whatever follows stays unread.
std::string RawConnection::read_until(std::string_view end) {
  std::string seen;
  std::array<char, 4096> chunk;
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_PEEK);
    if (n <= 0) return seen;
    const std::size_t before = seen.size();
    seen.append(chunk.data(), static_cast<std::size_t>(n));
    // Starts end.size() bytes back, so a terminator split over two chunks is found: with 100 bytes
    // held and a four-byte end, the search starts at 96.
    const auto at = seen.find(end, before < end.size() ? 0 : before - end.size());
    if (at != std::string::npos) seen.resize(at + end.size());
    // Takes only this round's bytes, cut at the terminator. If 21 bytes were peeked and the line
    // ends after 17, four stay queued for the next read.
    if (::recv(fd_, chunk.data(), seen.size() - before, 0) <= 0) return seen;
    if (at != std::string::npos) return seen;
  }
}

std::string RawConnection::read_line() {
  return read_until("\r\n");
}

std::string RawConnection::read_request() {
  // Read as if after a request line, so that a field that comes first is found too.
  std::string head = "\r\n" + read_until("\r\n\r\n");
  // Lowered so that the field name matches in any letter case. Without the field the body is
  // empty.
  std::ranges::transform(head, head.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::string_view length_field = "\r\ncontent-length:";
  const auto field = head.find(length_field);
  std::string body(field == std::string::npos
                       ? 0
                       : std::strtoul(head.c_str() + field + length_field.size(), nullptr, 10),
                   '\0');
  std::size_t got = 0;
  while (got < body.size()) {
    const ssize_t n = ::recv(fd_, body.data() + got, body.size() - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // If the client closes early, the result is the part that arrived, without zero padding.
  body.resize(got);
  return body;
}

bool RawConnection::send(std::string_view bytes, std::chrono::milliseconds per_byte) {
  while (!bytes.empty()) {
    const std::size_t n = per_byte.count() ? 1 : bytes.size();
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t sent = ::send(fd_, bytes.data(), n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    if (per_byte.count()) std::this_thread::sleep_for(per_byte);
  }
  return true;
}

bool RawConnection::drain(std::chrono::milliseconds limit) {
  ::shutdown(fd_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 4096> sink;
  for (;;) {
    // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1)
      return false;
    if (::recv(fd_, sink.data(), sink.size(), 0) <= 0) return true;
  }
}

void RawConnection::reset() {
  const linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// extra_fields goes in as is, so a nonempty value must end in CRLF.
std::string ok_response(std::string_view body, std::string_view extra_fields) {
  return "HTTP/1.1 200 OK\r\n" + std::string(extra_fields) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// --- RawDaemon --------------------------------------------------------------------------------

RawDaemon::RawDaemon(std::string socket_path, Script script)
    : socket_path_(std::move(socket_path)),
      script_(std::move(script)),
      listener_(listen_unix(socket_path_)) {
  // Started last: the socket already listens, so clients can connect as soon as the constructor
  // returns.
  thread_ = std::jthread([this] { serve(); });
}

RawDaemon::~RawDaemon() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Wakes an accept that waits, and a script that waits on its client.
    ::shutdown(listener_, SHUT_RDWR);
    if (serving_ >= 0) ::shutdown(serving_, SHUT_RDWR);
  }
  thread_.join();
  ::close(listener_);
  ::unlink(socket_path_.c_str());
}

void RawDaemon::serve() {
  for (std::size_t connection = 0;; ++connection) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      // The destructor may have done its shutdowns between the accept and this lock, and so missed
      // this descriptor; serving it could block the join.
      if (stopping_) {
        ::close(fd);
        return;
      }
      serving_ = fd;
    }
    if (connection > 0) {  // the first is the probe
      RawConnection client(fd);
      // The second accepted connection is the script's number 0.
      script_(client, connection - 1);
    }
    // Closed under the lock, so the destructor never shuts down a number reused meanwhile.
    std::lock_guard lock(mutex_);
    ::close(fd);
    serving_ = -1;
  }
}

}  // namespace kwel::testing
