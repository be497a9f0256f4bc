// Sockets under a directory that other users may write to. Without a home directory the
// supervisor's socket falls back under /tmp. Each run here gets a mount namespace and a /tmp
// of its own, where the fallback tree is made before the program starts; the supervisor's
// directory is mounted at the end of it. Owning /tmp, a case may also change /tmp's own mode.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kwel/testing/raw_daemon.hpp"
#include "program.hpp"

namespace kwel::cli::test {
namespace {

const std::string kFallback = "/tmp/kwel/var/sockets/kwel_proc/rpc.sock";

// $1: the supervisor's directory, $2: a change to the tree; then the program with the rest.
// The supervisor's directory and the program's are held open while the new /tmp covers the
// old one, where either may lie, and are mounted back into it.
const std::string kInOwnTmp = R"(set -e
umask 022
exec 3<"$1" 4<"${0%/*}"
mount -t tmpfs tmpfs /tmp
mkdir -p /tmp/kwel/var/sockets/kwel_proc /tmp/program
mount --bind /proc/self/fd/3 /tmp/kwel/var/sockets/kwel_proc
mount --bind /proc/self/fd/4 /tmp/program
exec 3<&- 4<&-
eval "$2"
program=/tmp/program/${0##*/}
shift 2
exec "$program" "$@")";

// `kwel_rizoduro --stop` without a home, in a /tmp of its own where the supervisor's directory
// is `supervisor_dir`, after `change` to the tree.
RunResult stop_in_own_tmp(const std::string& supervisor_dir, const std::string& change) {
  RunOptions options;
  options.env = {{"HOME", std::nullopt},
                 {"KWEL_SOCKET_DIR", std::nullopt},
                 {"KWEL_PROC_SOCKET", std::nullopt}};
  return kwel::testing::run_program(
      "unshare", {"-m", "sh", "-c", kInOwnTmp, program, supervisor_dir, change, "--stop"}, options);
}

bool has_own_mount_namespace() {
  return kwel::testing::run_program("unshare", {"-m", "true"}).exit_code == 0;
}

TEST(FallbackSocket, IsRefusedWhenAnotherUserCouldAnswerOnIt) {
  ASSERT_TRUE(has_own_mount_namespace())
      << "these tests need a mount namespace of their own (run as root)";
  struct Case {
    std::string label;
    std::string change;
    Shown shown;
  };
  const Case cases[] = {
      {"a tree of our own",
       "",
       {"kwel_rizoduro is already stopped\nkwel_rizoduro stopped "
        "successfully\n",
        "", 0}},
      {"a tree another user made",
       "chown 65534 /tmp/kwel",
       {"",
        "Error: failed to connect to default socket " + kFallback +
            ": Connection error: Failed to connect to " + kFallback +
            ": /tmp/kwel belongs to nobody (uid 65534), not to you or root\n",
        1}},
      {"a directory every user may write to",
       "chmod 777 /tmp/kwel/var/sockets",
       {"",
        "Error: failed to connect to default socket " + kFallback +
            ": Connection error: Failed to connect to " + kFallback +
            ": /tmp/kwel/var/sockets, owned by root (uid 0), is writable by other users (mode "
            "0777)\n",
        1}},
      {"a /tmp without the sticky bit",
       "chmod 777 /tmp",
       {"",
        "Error: failed to connect to default socket " + kFallback +
            ": Connection error: Failed to connect to " + kFallback +
            ": /tmp, owned by root (uid 0), is writable by every user without the sticky bit "
            "(mode 0777)\n",
        1}},
      {"a directory its group may write to, over a part of another user",
       "chmod 755 /tmp; chmod 775 /tmp/kwel; chown 65534 /tmp/kwel/var",
       {"",
        "Error: failed to connect to default socket " + kFallback +
            ": Connection error: Failed to connect to " + kFallback +
            ": /tmp/kwel/var belongs to nobody (uid 65534), not to you or root\n",
        1}},
      {"a directory its group may write to, over a tree of our own",
       "chmod 755 /tmp; chmod 775 /tmp/kwel",
       {"kwel_rizoduro is already stopped\nkwel_rizoduro stopped successfully\n", "", 0}},
  };
  kwel::testing::TempDir dir;
  for (const auto& c : cases) {
    auto supervisor = FakeDaemon::on_unix(dir.file("rpc.sock"));
    supervisor->reply("service.status", Reply::result({{"state", "exited"}}));
    expect_shown(stop_in_own_tmp(dir.path(), c.change), c.shown, c.label);
  }
}

// A daemon that root started and that gave up root for another user after it bound its socket:
// the file is root's, the listener is not.
class ListenerOfAnotherUser {
 public:
  ListenerOfAnotherUser(const std::string& path, uid_t uid) {
    const sockaddr_un address = kwel::testing::unix_address(path);
    child_ = ::fork();
    if (child_ != 0) return;
    // Only calls that are safe after a fork: the test may have threads.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::listen(fd, 8) != 0) {
      ::_exit(1);
    }
    for (;;) ::pause();
  }
  ~ListenerOfAnotherUser() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ListenerOfAnotherUser(const ListenerOfAnotherUser&) = delete;
  ListenerOfAnotherUser& operator=(const ListenerOfAnotherUser&) = delete;

 private:
  pid_t child_;
};

TEST(FallbackSocket, IsRefusedWhenAnotherUserListensOnIt) {
  ASSERT_TRUE(has_own_mount_namespace())
      << "these tests need a mount namespace of their own (run as root)";
  kwel::testing::TempDir dir;
  const std::string socket = dir.file("rpc.sock");
  ListenerOfAnotherUser listener(socket, 65534);
  for (int i = 0; i < 200 && ::access(socket.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  expect_shown(stop_in_own_tmp(dir.path(), ""),
               {"",
                "Error: failed to connect to default socket " + kFallback +
                    ": Connection error: Failed to connect to " + kFallback +
                    ": the listener runs as nobody (uid 65534), not as you or root\n",
                1},
               "a listener of another user");
}

// $1: a directory that appears as /tmp/kwel_rizoduro; then the program with the rest, run in
// /tmp, a sticky directory every user may write to, with the broker's socket relative to it.
const std::string kInSharedTmp = R"(set -e
exec 3<"$1" 4<"${0%/*}"
mount -t tmpfs tmpfs /tmp
mkdir /tmp/kwel_rizoduro /tmp/program
mount --bind /proc/self/fd/3 /tmp/kwel_rizoduro
mount --bind /proc/self/fd/4 /tmp/program
exec 3<&- 4<&-
cd /tmp
program=/tmp/program/${0##*/}
shift
exec "$program" "$@")";

RunResult health_in_shared_tmp(const std::string& broker_dir) {
  RunOptions options;
  options.env = {{"KWEL_SOCKET_DIR", ""}};
  return kwel::testing::run_program(
      "unshare", {"-m", "sh", "-c", kInSharedTmp, program, broker_dir, "health"}, options);
}

// However a path reaches a shared directory, the same checks hold: here an empty
// KWEL_SOCKET_DIR makes the broker's socket relative to a working directory that every user
// may write to.
TEST(SharedDirectory, ARelativeSocketPathIsCheckedLikeTheFallback) {
  ASSERT_TRUE(has_own_mount_namespace())
      << "these tests need a mount namespace of their own (run as root)";
  const std::string relative = "kwel_rizoduro/rpc.sock";
  kwel::testing::TempDir dir;
  {
    ListenerOfAnotherUser listener(dir.file("rpc.sock"), 65534);
    for (int i = 0; i < 200 && ::access(dir.file("rpc.sock").c_str(), F_OK) != 0; ++i) {
      ::usleep(10000);
    }
    expect_shown(health_in_shared_tmp(dir.path()),
                 {"",
                  "Error: Connection error: Failed to connect to " + relative +
                      ": the listener runs as nobody (uid 65534), not as you or root\n",
                  1},
                 "a listener of another user");
  }

  auto broker = FakeDaemon::on_unix(dir.file("rpc.sock"));
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  expect_shown(health_in_shared_tmp(dir.path()),
               {"",
                "Error: Connection error: Failed to connect to " + relative +
                    ": /tmp/kwel_rizoduro belongs to nobody (uid 65534), not to you or root\n",
                1},
               "a directory of another user");
  EXPECT_TRUE(broker->requests().empty());
  ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace kwel::cli::test
