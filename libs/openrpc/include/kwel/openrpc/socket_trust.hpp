// Whether whoever answers on a Unix socket can be taken for the daemon meant to listen there.
//
// A socket under a directory that other users may write to (every user, or a group: /tmp, a
// shared working directory that a relative path leads through) may have been put there by any
// of them, who can then answer in the daemon's place: take a start or a stop with made-up
// states, or read a prompt. So, as tmux and ssh-agent do for their sockets, such a socket is
// used only when it and every directory below the shared one belong to us or to root, no one
// else may write to those directories, and it is we or root who listen there. A directory
// every user may write to must be sticky, or anyone could move our tree away and put theirs
// in its place. A path through directories that only we or root may write to is used as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kwel/openrpc/transport.hpp"

namespace kwel::openrpc {

// `options` for a socket transport to `path`: each connection, the probe included, is first
// checked as above (on top of the options' own check_peer), and refused with the reason when
// the check fails. The check is made at every connection, so a tree changed between calls is
// seen too.
TransportOptions guarded_socket(std::string path, TransportOptions options);

// Why the socket at `path`, listened on by `listener_uid`, cannot be taken for the daemon:
// names the part at fault and its owner, or the listener. nullopt when it can. Asked once the
// connection is made, when every part of the path is there to be looked at.
std::optional<std::string> distrust(const std::filesystem::path& path, unsigned listener_uid);

}  // namespace kwel::openrpc
