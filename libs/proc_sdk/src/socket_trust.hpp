// Whether whoever answers on the supervisor's default socket can be taken for the supervisor.
//
// Without a home directory the default socket lies under /tmp, where any local user can make
// the directories first, listen there and answer a start or a stop with made-up states. So,
// as tmux and ssh-agent do for their sockets, a default path under a directory that other
// users may write to (every user, or a group) is used only when the socket and every directory
// below that one belong to us or to root and no one else may write to those directories. A
// directory every user may write to must be sticky, or anyone could move our tree away and put
// theirs in its place. A path the user names ("KWEL_PROC_SOCKET", "KWEL_SOCKET_DIR") is trusted
// as given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kwel::proc_sdk::socket {

// The default socket path, and whether the user named it rather than it following from the
// home directory or /tmp.
struct DefaultLocation {
  std::filesystem::path path;
  bool named_by_user = false;
};
DefaultLocation default_location();

// The default socket path as text, why it cannot be trusted when it cannot, and whether each
// connection must ask who listens (a path that the user did not name).
struct CheckedDefault {
  std::string path;
  std::optional<std::string> distrust;
  bool check_listener = false;
};
CheckedDefault checked_default_path();

// Why a listener that runs as `uid` is not taken for the supervisor: it is neither we nor
// root. Nothing when it is.
std::optional<std::string> refuse_listener(unsigned uid);

// Why the socket at `path` cannot be trusted, naming the part at fault and its owner; nullopt
// when it can. A part that is missing or cannot be looked at is left to the connection to
// report.
std::optional<std::string> distrust(const std::filesystem::path& path);

}  // namespace kwel::proc_sdk::socket
