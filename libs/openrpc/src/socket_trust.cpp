#include "kwel/openrpc/socket_trust.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "kwel/openrpc/text.hpp"

namespace kwel::openrpc {
namespace {

// "name (uid N)", or "uid N" for a user the user database does not know.
std::string owner_of(uid_t uid) {
  std::string number = "uid " + std::to_string(uid);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return number;
  }
  return std::string(found->pw_name) + " (" + number + ")";
}

std::string mode_text(mode_t mode) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
  return text.data();
}

}  // namespace

std::optional<std::string> distrust(const std::filesystem::path& path, unsigned listener_uid) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  if (error) return "cannot tell where " + lossy_utf8(path.native()) + " lies: " + error.message();
  const uid_t user = ::geteuid();
  bool shared = false;  // below a directory that other users may write to
  std::filesystem::path at;
  for (const auto& part : absolute) {
    at /= part;
    struct stat status{};
    const auto name = [&] { return lossy_utf8(at.native()); };
    // The connection is made by now: a part gone since was taken away under it.
    if (::lstat(at.c_str(), &status) != 0) {
      return name() +
             " cannot be looked at: " + std::error_code(errno, std::system_category()).message();
    }
    const auto owner = [&] { return owner_of(status.st_uid); };
    if (shared) {
      if (status.st_uid != user && status.st_uid != 0) {
        return name() + " belongs to " + owner() + ", not to you or root";
      }
      // A link would lead on to a place no one has checked.
      if (S_ISLNK(status.st_mode)) return name() + " is a symbolic link, owned by " + owner();
      // Anyone may connect to a socket they can write to; what keeps it from being replaced
      // is its directory.
      if (S_ISDIR(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return name() + ", owned by " + owner() + ", is writable by other users (mode " +
               mode_text(status.st_mode) + ")";
      }
    }
    if (!S_ISDIR(status.st_mode)) continue;
    // Only the sticky bit keeps every user from renaming what another made in such a
    // directory and putting their own in its place after the check.
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
      return name() + ", owned by " + owner() +
             ", is writable by every user without the sticky bit (mode " +
             mode_text(status.st_mode) + ")";
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) shared = true;
  }
  // The files' owners say nothing of who bound the socket.
  if (shared && listener_uid != user && listener_uid != 0) {
    return "the listener runs as " + owner_of(listener_uid) + ", not as you or root";
  }
  return std::nullopt;
}

TransportOptions guarded_socket(std::string path, TransportOptions options) {
  options.check_peer = [path = std::move(path), own = std::move(options.check_peer)](
                           const PeerCredentials& peer) -> std::optional<std::string> {
    if (auto refused = distrust(path, peer.uid)) return refused;
    if (own) return own(peer);
    return std::nullopt;
  };
  return options;
}

}  // namespace kwel::openrpc
