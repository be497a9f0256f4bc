// Where the family's daemons keep their sockets. Read from the environment on every call.
#pragma once

#include <filesystem>
#include <string>

namespace kwel::cli {

// KWEL_SOCKET_DIR when it is valid UTF-8 (even empty), else {home}/kwel/var/sockets.
std::filesystem::path kwel_socket_dir();
// The broker's default socket as text; bytes that are not UTF-8 become U+FFFD.
std::string server_socket_path();

}  // namespace kwel::cli
