/*
 * Checks how the socket directory and the broker's socket path follow from two environment
 * variables. A table pairs KWEL_SOCKET_DIR and HOME with the expected results. Each pass of the
 * loop sets both variables for its own scope and calls the two functions in the test process
 * itself.
 */
#include "socket_paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "kwel/testing/process.hpp"

namespace kwel::cli {
namespace {

std::string user_database_home() {
  const passwd* entry = getpwuid(getuid());
  // getpwuid returns null when the user has no entry. The empty string then makes the expected
  // fallback start at /kwel/var/sockets.
  return entry != nullptr ? entry->pw_dir : "";
}

TEST(SocketPathsTest, DirectoryAndBrokerSocketFollowTheEnvironment) {
  struct Case {
    // nullopt stands for an unset variable, which is not the same as an empty one: "" gives an
    // empty directory and a relative broker path, while unset falls back to the home.
    std::optional<std::string> socket_dir;
    std::optional<std::string> home;
    std::string dir;
    std::string broker;
  };
  const std::string db_home = user_database_home();
  const Case cases[] = {
      {"/run/s", "/home/ann", "/run/s", "/run/s/kwel_rizoduro/rpc.sock"},
      {"/run/s/", "/home/ann", "/run/s/", "/run/s/kwel_rizoduro/rpc.sock"},
      {"", "/home/ann", "", "kwel_rizoduro/rpc.sock"},
      {"rel", std::nullopt, "rel", "rel/kwel_rizoduro/rpc.sock"},
      {"/a/../b/.", std::nullopt, "/a/../b/.", "/a/../b/./kwel_rizoduro/rpc.sock"},
      {std::nullopt, "/home/ann", "/home/ann/kwel/var/sockets",
       "/home/ann/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
      {std::nullopt, "/home/ann/", "/home/ann/kwel/var/sockets",
       "/home/ann/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
      {std::nullopt, "~", "~/kwel/var/sockets", "~/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
      // A socket directory that is not text is ignored; a home that is not text is used.
      {"/run/\xff", "/home/ann", "/home/ann/kwel/var/sockets",
       "/home/ann/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
      {std::nullopt,
       "/home/\xff"
       "ann",
       "/home/\xff"
       "ann/kwel/var/sockets",
       "/home/\xEF\xBF\xBD"
       "ann/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
      {std::nullopt, "", db_home + "/kwel/var/sockets",
       db_home + "/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
      {std::nullopt, std::nullopt, db_home + "/kwel/var/sockets",
       db_home + "/kwel/var/sockets/kwel_rizoduro/rpc.sock"},
  };
  for (const auto& c : cases) {
    const kwel::testing::ScopedEnv env({{"KWEL_SOCKET_DIR", c.socket_dir}, {"HOME", c.home}});
    const auto label = c.socket_dir.value_or("(unset)") + " / " + c.home.value_or("(unset)");
    // native() compares the exact text, so the trailing slash of "/run/s/" has to survive.
    EXPECT_EQ(kwel_socket_dir().native(), c.dir) << label;
    EXPECT_EQ(server_socket_path(), c.broker) << label;
  }
}

}  // namespace
}  // namespace kwel::cli
