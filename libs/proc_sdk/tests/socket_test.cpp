/*
 * Checks which path the SDK picks for the supervisor's socket under different environments. Each
 * case fixes three variables and compares the resulting path as exact text.
 */
#include "kwel/proc_sdk/socket.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kwel/testing/process.hpp"

namespace kwel::proc_sdk {
namespace {

struct PathCase {
  const char* label;
  // Nullopt means unset, which differs from empty: an empty `socket_dir` still wins over `home`
  // and yields a relative path.
  std::optional<std::string> proc_socket, socket_dir, home;
  std::string expected;
};
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.label;
}

class DefaultPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefaultPath, FollowsTheEnvironment) {
  const auto& c = GetParam();
  // All three are passed every time, so a value from the developer's own shell does not decide the
  // result.
  kwel::testing::ScopedEnv env(
      {{"KWEL_PROC_SOCKET", c.proc_socket}, {"KWEL_SOCKET_DIR", c.socket_dir}, {"HOME", c.home}});
  // Compared as text because `path` equality ignores doubled slashes, which the trailing-slash
  // case has to notice.
  EXPECT_EQ(socket::default_path().native(), c.expected);
}

// The byte 0xff never occurs in valid UTF-8.
const std::string kBad = "/bad\xff";

INSTANTIATE_TEST_SUITE_P(
    Socket, DefaultPath,
    ::testing::Values(
        PathCase{"explicit_socket_wins", "/run/x.sock", "/srv/s", "/home/u", "/run/x.sock"},
        PathCase{"explicit_relative_socket_unchanged", "x.sock", std::nullopt, std::nullopt,
                 "x.sock"},
        PathCase{"socket_dir", std::nullopt, "/srv/s", "/home/u", "/srv/s/kwel_proc/rpc.sock"},
        PathCase{"socket_dir_with_trailing_slash", std::nullopt, "/srv/s/", std::nullopt,
                 "/srv/s/kwel_proc/rpc.sock"},
        PathCase{"empty_socket_dir_is_relative", std::nullopt, "", "/home/u", "kwel_proc/rpc.sock"},
        PathCase{"home", std::nullopt, std::nullopt, "/home/u",
                 "/home/u/kwel/var/sockets/kwel_proc/rpc.sock"},
        PathCase{"no_home_falls_back_to_tmp", std::nullopt, std::nullopt, std::nullopt,
                 "/tmp/kwel/var/sockets/kwel_proc/rpc.sock"},
        PathCase{"empty_home_is_relative", std::nullopt, std::nullopt, "",
                 "kwel/var/sockets/kwel_proc/rpc.sock"},
        PathCase{"variables_that_are_not_utf8_count_as_unset", kBad, kBad, kBad,
                 "/tmp/kwel/var/sockets/kwel_proc/rpc.sock"}),
    [](const auto& c) { return std::string(c.param.label); });

}  // namespace
}  // namespace kwel::proc_sdk
