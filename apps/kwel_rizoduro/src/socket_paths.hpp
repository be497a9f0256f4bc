// Where the family's daemons keep their sockets: every socket path of the program is made
// here. Read from the environment on every call.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kwel::cli {

// KWEL_SOCKET_DIR when it is valid UTF-8 (even empty), else {home}/kwel/var/sockets.
std::filesystem::path kwel_socket_dir();
// {dir}/{daemon}/{file}: where a daemon of the family listens.
std::filesystem::path daemon_socket(const std::filesystem::path& dir, std::string_view daemon,
                                    std::string_view file = "rpc.sock");
// The broker's default socket as text; bytes that are not UTF-8 become U+FFFD.
std::string server_socket_path();

}  // namespace kwel::cli
