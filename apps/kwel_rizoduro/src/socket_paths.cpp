#include "socket_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kwel/openrpc/text.hpp"

namespace kwel::cli {
namespace {

// HOME when set and not empty (raw bytes), else the real user's entry in the user database;
// empty when neither gives a directory.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return {};
  return found->pw_dir;
}

}  // namespace

// Joining with "/" adds one separator unless the path is empty or already ends in one,
// and normalises nothing else.
std::filesystem::path kwel_socket_dir() {
  if (const char* dir = std::getenv("KWEL_SOCKET_DIR"); dir != nullptr && openrpc::is_utf8(dir)) {
    return dir;
  }
  return home_dir() / "kwel/var/sockets";
}

std::filesystem::path daemon_socket(const std::filesystem::path& dir, std::string_view daemon,
                                    std::string_view file) {
  return dir / daemon / file;
}

std::string server_socket_path() {
  return openrpc::lossy_utf8(daemon_socket(kwel_socket_dir(), "kwel_rizoduro").native());
}

}  // namespace kwel::cli
