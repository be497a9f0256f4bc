// The supervisor's socket when it lies under a directory every user may write to, wherever
// its path comes from: a tree that another user made or can change is refused, one that is
// ours (or root's) is used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kwel/proc_sdk/factory.hpp"
#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::proc_sdk {
namespace {

namespace fs = std::filesystem;
using kwel::testing::FakeDaemon;
using kwel::testing::run_sync;

// The tests run as root; this is the other user.
constexpr uid_t kNobody = 65534;

void give_to_nobody(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
}
void set_mode(const std::string& path, fs::perms mode) {
  fs::permissions(path, mode);
}

// A home directory inside a temporary directory under /tmp, so its default socket lies
// under a directory every user may write to, as the fallback without a home does.
class DefaultSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat tmp{};
    ASSERT_EQ(::stat("/tmp", &tmp), 0);
    ASSERT_NE(tmp.st_mode & S_IWOTH, 0u) << "/tmp is writable by every user";
  }

  // A fresh tree of our own, the supervisor listening at its end.
  void make_tree() {
    daemon.reset();
    fs::remove_all(home);
    fs::create_directories(home + "/kwel/var/sockets/kwel_proc");
    for (const auto* below :
         {"", "/kwel", "/kwel/var", "/kwel/var/sockets", "/kwel/var/sockets/kwel_proc"}) {
      set_mode(home + below, fs::perms(0755));
    }
    daemon = FakeDaemon::on_unix(socket);
  }

  // What connecting to the default socket says: nullopt when it connects. Every failure here
  // is a refusal, which a caller can tell from a supervisor that is not there.
  static std::optional<std::string> connect_error(const kwel::testing::Env& env) {
    const kwel::testing::ScopedEnv scoped(env);
    auto factory = run_sync(kwel_proc_factory());
    if (factory) return std::nullopt;
    EXPECT_EQ(factory.error().kind, FactoryError::Kind::untrusted);
    return factory.error().message;
  }
  std::optional<std::string> fallback_error() const {
    return connect_error(
        {{"HOME", home}, {"KWEL_SOCKET_DIR", std::nullopt}, {"KWEL_PROC_SOCKET", std::nullopt}});
  }

  kwel::testing::TempDir dir;
  const std::string home = dir.file("home");
  const std::string socket = home + "/kwel/var/sockets/kwel_proc/rpc.sock";
  std::unique_ptr<FakeDaemon> daemon;
};

TEST_F(DefaultSocketTest, RefusesATreeAnotherUserCouldAnswerFrom) {
  struct Case {
    std::string label;
    std::function<void(const std::string& top)> change;
    std::string part;  // below home
    std::string why;
  };
  const std::string nobody = " belongs to nobody (uid 65534), not to you or root";
  const Case cases[] = {
      {"a directory of another user", [](const std::string& top) { give_to_nobody(top + "/kwel"); },
       "/kwel", nobody},
      {"the socket of another user",
       [](const std::string& top) { give_to_nobody(top + "/kwel/var/sockets/kwel_proc/rpc.sock"); },
       "/kwel/var/sockets/kwel_proc/rpc.sock", nobody},
      {"a directory every user may write to",
       [](const std::string& top) { set_mode(top + "/kwel/var", fs::perms::all); }, "/kwel/var",
       ", owned by root (uid 0), is writable by other users (mode 0777)"},
      {"a directory its group may write to",
       [](const std::string& top) {
         set_mode(top + "/kwel/var/sockets/kwel_proc", fs::perms(0775));
       },
       "/kwel/var/sockets/kwel_proc",
       ", owned by root (uid 0), is writable by other users (mode 0775)"},
      {"a symbolic link on the way",
       [](const std::string& top) {
         fs::rename(top + "/kwel/var", top + "/var");
         fs::create_directory_symlink(top + "/var", top + "/kwel/var");
       },
       "/kwel/var", " is a symbolic link, owned by root (uid 0)"},
  };
  for (const auto& c : cases) {
    make_tree();
    c.change(home);
    EXPECT_EQ(fallback_error(), "failed to connect to default socket " + socket +
                                    ": Connection error: Failed to connect to " + socket + ": " +
                                    home + c.part + c.why)
        << c.label;
  }
}

TEST_F(DefaultSocketTest, UsesATreeOfOurOwn) {
  make_tree();
  EXPECT_EQ(fallback_error(), std::nullopt);
}

// A path the user names through KWEL_SOCKET_DIR or KWEL_PROC_SOCKET, and one given to the
// builder, is checked the same way.
TEST_F(DefaultSocketTest, ChecksAPathFromEverySource) {
  make_tree();
  give_to_nobody(home + "/kwel");
  const std::string why = ": Connection error: Failed to connect to " + socket + ": " + home +
                          "/kwel belongs to nobody (uid 65534), not to you or root";
  EXPECT_EQ(connect_error({{"HOME", std::nullopt},
                           {"KWEL_SOCKET_DIR", home + "/kwel/var/sockets"},
                           {"KWEL_PROC_SOCKET", std::nullopt}}),
            "failed to connect to default socket " + socket + why);
  EXPECT_EQ(connect_error({{"HOME", std::nullopt}, {"KWEL_PROC_SOCKET", socket}}),
            "failed to connect to default socket " + socket + why);
  auto named = run_sync(KwelProcFactoryBuilder().socket_path(socket).connect());
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error(), (FactoryError{FactoryError::Kind::untrusted,
                                         "failed to connect to socket " + socket + why}));
}

}  // namespace
}  // namespace kwel::proc_sdk
