// A conversation kept in a file that the user names (--session FILE, the chat's /save): a JSON
// document that jq reads,
//
//   {"format":"kwel_rizoduro.session/1","model":"auto","system":"Be brief.","messages":[...]}
//
// whose messages are the chat request's own records, oldest first; "system" is left out when
// there is none. The format marker tells this layout apart from any later one.
//
// A run holds FILE locked for as long as it uses it, so a second run on the same FILE fails at
// once instead of interleaving turns. Each save writes a new file beside FILE, flushes it to
// disk and renames it over FILE, so a run killed at any moment leaves FILE holding the last
// whole conversation. A new FILE is private to the user (0600); a FILE that exists keeps its
// mode.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "kwel/rizoduro_sdk/chat_records.hpp"
#include "user_file.hpp"

namespace kwel::cli {

// The largest FILE that is read. A conversation this long is far beyond what any model takes in
// at once, while reading one costs a few times its size in memory.
inline constexpr std::size_t kMostSessionBytes = std::size_t{32} << 20;

struct Session {
  std::string model;
  std::optional<std::string> system;
  std::vector<rizoduro_sdk::Message> messages;
};

class SessionFile {
 public:
  // Locks FILE for this run and reads the conversation it holds. A FILE that does not exist is
  // created empty, to hold the lock until the first save; an empty FILE holds no conversation
  // yet. Refuses, leaving FILE as it was: a FILE in use by another run, a directory or anything
  // else that is not a regular file, a symbolic link, more than kMostSessionBytes, bytes that
  // are not UTF-8, JSON nested deeper than the reader's limit, and JSON that is not a
  // conversation in this format.
  static std::expected<SessionFile, Error> open(const std::string& path);

  SessionFile(SessionFile&&) noexcept = default;
  SessionFile& operator=(SessionFile&&) noexcept = default;
  SessionFile(const SessionFile&) = delete;
  SessionFile& operator=(const SessionFile&) = delete;
  // Unlocks FILE; removes it when this run created it and never saved to it.
  ~SessionFile();

  // What FILE held when it was opened; none when it was new or empty.
  std::optional<Session>& held() { return held_; }

  // Replaces FILE's content with `session`, whole or not at all.
  std::expected<void, Error> save(const Session& session);

 private:
  SessionFile(std::string path, FileDescriptor locked, mode_t mode, bool created)
      : path_(std::move(path)), locked_(std::move(locked)), mode_(mode), created_(created) {}

  std::string path_;
  FileDescriptor locked_;  // the file FILE names now, locked for this run
  mode_t mode_;            // given to each new file that replaces it
  bool created_;           // by this run, and not saved to yet
  std::optional<Session> held_;
};

// Writes `session` to FILE once (the chat's /save), under the same lock and in the same way.
// A FILE that exists must hold a conversation already: any other file is left as it is.
std::expected<void, Error> write_session(const std::string& path, const Session& session);

}  // namespace kwel::cli
