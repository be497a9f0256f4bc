// Where the supervisor's socket is expected when the caller names none.
#pragma once

#include <filesystem>

namespace kwel::proc_sdk::socket {

// "KWEL_PROC_SOCKET" as it stands; else {socket dir}/kwel_proc/rpc.sock, the socket dir being
// "KWEL_SOCKET_DIR", else "HOME" (or "/tmp") joined with "kwel/var/sockets". A variable that
// is not valid UTF-8 counts as unset; an empty one is used as it is. Reads the environment on
// every call and never fails.
std::filesystem::path default_path();

}  // namespace kwel::proc_sdk::socket
