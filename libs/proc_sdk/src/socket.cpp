#include "kwel/proc_sdk/socket.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "kwel/openrpc/text.hpp"

namespace kwel::proc_sdk::socket {

namespace {
std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !kwel::openrpc::is_utf8(value)) return std::nullopt;
  return std::string(value);
}
}  // namespace

std::filesystem::path default_path() {
  if (auto explicit_path = utf8_env("KWEL_PROC_SOCKET")) return *explicit_path;
  if (auto socket_dir = utf8_env("KWEL_SOCKET_DIR")) {
    return std::filesystem::path(*socket_dir) / "kwel_proc" / "rpc.sock";
  }
  // Unlike the broker's socket directory this never asks the user database: a supervisor
  // started without a home still has a well-known place.
  const auto dir = std::filesystem::path(utf8_env("HOME").value_or("/tmp")) / "kwel/var/sockets";
  return dir / "kwel_proc" / "rpc.sock";
}

}  // namespace kwel::proc_sdk::socket
