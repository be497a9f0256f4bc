#include "socket_trust.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <system_error>

#include "kwel/openrpc/text.hpp"

namespace kwel::proc_sdk::socket {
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

CheckedDefault checked_default_path() {
  const auto location = default_location();
  CheckedDefault checked{openrpc::lossy_utf8(location.path.native()), std::nullopt};
  if (!location.named_by_user) {
    checked.distrust = distrust(location.path);
    checked.check_listener = true;
  }
  return checked;
}

std::optional<std::string> distrust(const std::filesystem::path& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  const uid_t user = ::geteuid();
  bool shared = false;  // below a directory that other users may write to
  std::filesystem::path at;
  for (const auto& part : absolute) {
    at /= part;
    struct stat status{};
    if (::lstat(at.c_str(), &status) != 0) return std::nullopt;
    const auto name = [&] { return openrpc::lossy_utf8(at.native()); };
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
  return std::nullopt;
}

std::optional<std::string> refuse_listener(unsigned uid) {
  if (uid == ::geteuid() || uid == 0) return std::nullopt;
  return "the listener runs as " + owner_of(uid) + ", not as you or root";
}

}  // namespace kwel::proc_sdk::socket
