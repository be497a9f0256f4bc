#include "kwel/proc_sdk/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwel/testing/fake_daemon.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::proc_sdk {
namespace {

using kwel::testing::FakeDaemon;
using kwel::testing::Reply;
using kwel::testing::run_sync;

std::vector<std::string> bodies(const FakeDaemon& daemon) {
  std::vector<std::string> out;
  for (const auto& request : daemon.requests()) out.push_back(request.body);
  return out;
}

struct Outputs {
  ActionSetOutput action;
  SecretGetOutput secret;
  ServiceSetOutput service;
  ServiceStopOutput stop;
  ServiceStatusOutput status;
  ServiceRestartOutput restart;
};

template <class T>
T must(std::expected<T, OpenRpcError> result) {
  if (!result) throw std::runtime_error(result.error().display());
  return std::move(*result);
}

asio::awaitable<Outputs> call_each(std::string socket) {
  auto connecting = KwelProcRPCAPIClient::connect_socket(socket);
  const auto client = must(co_await std::move(connecting));
  ActionSpec spec;
  spec.name = "a";
  spec.script = "/bin/a";
  ServiceConfig config;
  config.context_name = "core";
  config.service.name = "svc";
  // Each call's awaitable is named first: GCC 12 mishandles temporaries around co_await.
  auto action = client.action_set({spec, std::nullopt});
  auto secret = client.secret_get({"K", "core"});
  auto service = client.service_set({config});
  auto stop = client.service_stop({"svc", std::nullopt, false});
  auto status = client.service_status({"svc", std::nullopt});
  auto restart = client.service_restart({"svc", "core"});
  Outputs out;
  out.action = must(co_await std::move(action));
  out.secret = must(co_await std::move(secret));
  out.service = must(co_await std::move(service));
  out.stop = must(co_await std::move(stop));
  out.status = must(co_await std::move(status));
  out.restart = must(co_await std::move(restart));
  co_return out;
}

class ClientTest : public ::testing::Test {
 protected:
  kwel::testing::TempDir dir;
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::on_unix(dir.file("proc.sock"));
};

TEST_F(ClientTest, EachOperationSendsOneRequestAndReadsItsResult) {
  daemon->reply("action.set", Reply::result({{"ok", false}, {"more", 1}}));
  daemon->reply("secret.get",
                Reply::result({{"context_name", "core"}, {"key", "K"}, {"value", "v"}}));
  daemon->reply("service.set", Reply::result({{"ok", true}}));
  daemon->reply("service.stop", Reply::result({{"cancelled", 2}, {"ok", true}}));
  daemon->reply("service.status", Reply::result({{"state", "running"}, {"pid", 42}}));
  daemon->reply("service.restart", Reply::result({{"job_id", 7}, {"ok", true}}));

  const Outputs out = run_sync(call_each(daemon->socket_path()));

  EXPECT_EQ(
      bodies(*daemon),
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"action.set","params":{"spec":{"name":"a","script":"/bin/a"}},"id":1})",
          R"({"jsonrpc":"2.0","method":"secret.get","params":{"key":"K","context":"core"},"id":2})",
          R"({"jsonrpc":"2.0","method":"service.set","params":{"config":{"context_name":"core","service":{"name":"svc"}}},"id":3})",
          R"({"jsonrpc":"2.0","method":"service.stop","params":{"name":"svc","remove_jobs":false},"id":4})",
          R"({"jsonrpc":"2.0","method":"service.status","params":{"name":"svc"},"id":5})",
          R"({"jsonrpc":"2.0","method":"service.restart","params":{"name":"svc","context":"core"},"id":6})",
      }));
  EXPECT_FALSE(out.action.ok);
  EXPECT_EQ(out.secret.value, "v");
  EXPECT_TRUE(out.service.ok);
  EXPECT_EQ(out.stop.cancelled, 2);
  EXPECT_EQ(out.status.state, "running");
  EXPECT_EQ(out.status.pid, 42);
  EXPECT_EQ(out.status.name, std::nullopt);
  EXPECT_EQ(out.restart.job_id, 7);
}

asio::awaitable<std::expected<ServiceStatusOutput, OpenRpcError>> status_of(std::string socket) {
  auto connecting = KwelProcRPCAPIClient::connect_socket(socket);
  const auto client = must(co_await std::move(connecting));
  auto asking = client.service_status({"svc", std::nullopt});
  auto status = co_await std::move(asking);
  co_return status;
}

TEST_F(ClientTest, HandsBackTheTransportsErrorUnchanged) {
  daemon->reply("service.status", Reply::error(-32001, "service not found: svc", "svc"));
  const auto rpc_error = run_sync(status_of(daemon->socket_path()));
  ASSERT_FALSE(rpc_error.has_value());
  EXPECT_EQ(rpc_error.error().display(),
            R"(RPC error -32001: service not found: svc (data: "svc"))");

  daemon->reply("service.status", Reply::result({{"pid", 1.5}}));
  const auto unreadable = run_sync(status_of(daemon->socket_path()));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().is<OpenRpcError::Deserialization>());
}

TEST_F(ClientTest, ConnectingToAMissingSocketMakesNoClient) {
  const std::string path = dir.file("none.sock");
  const auto client = run_sync(KwelProcRPCAPIClient::connect_socket(path));
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().display(),
            run_sync(OpenRpcTransport::unix_socket(path)).error().display());
  EXPECT_TRUE(client.error().is<OpenRpcError::Connection>());
}

}  // namespace
}  // namespace kwel::proc_sdk
