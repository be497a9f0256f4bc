// One call on a socket transport, against the reference server running in this process,
// beside the floor client's own loops on the same server: blocking, and reactor-style.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "kwel/openrpc/transport.hpp"
#include "kwel/rizoduro_sdk/status_records.hpp"
#include "wire.h"

namespace {

namespace asio = boost::asio;
using kwel::openrpc::OpenRpcError;
using kwel::openrpc::OpenRpcTransport;
using kwel::rizoduro_sdk::HealthOutput;

// The reference server on a thread of its own, from the first benchmark that needs it to
// the end of the run.
class Server {
 public:
  Server() {
    char dir[] = "/tmp/kwel-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("cannot make a socket directory");
    dir_ = dir;
    path_ = dir_ + "/rpc.sock";
    fd_ = wire_listen(path_.c_str());
    if (fd_ < 0) throw std::runtime_error("cannot listen on " + path_);
    thread_ = std::thread([fd = fd_] { wire_serve(fd); });
  }
  ~Server() {
    shutdown(fd_, SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    close(fd_);
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  std::thread thread_;
};

const Server& server() {
  static const Server instance;
  return instance;
}

void BM_FloorCall(benchmark::State& state) {
  const std::string body = R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})";
  char reply[4096];
  for (auto _ : state) {
    if (wire_call(server().path().c_str(), body.data(), body.size(), reply, sizeof reply) < 0) {
      state.SkipWithError("the floor client's call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorCall)->UseRealTime();

// The same calls as a reactor-style client in C makes them, with the transport's system calls.
void BM_ReactorCall(benchmark::State& state) {
  const std::string body = R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})";
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) {
    state.SkipWithError("no epoll instance");
    return;
  }
  char reply[4096];
  for (auto _ : state) {
    if (wire_call_reactor(epoll_fd, server().path().c_str(), body.data(), body.size(), reply,
                          sizeof reply) < 0) {
      state.SkipWithError("the reactor-style client's call failed");
      break;
    }
  }
  close(epoll_fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReactorCall)->UseRealTime();

asio::awaitable<void> open(std::string path, std::optional<OpenRpcTransport>& out,
                           std::optional<OpenRpcError>& failure) {
  auto transport = co_await OpenRpcTransport::unix_socket(std::move(path));
  if (transport) {
    out.emplace(std::move(*transport));
  } else {
    failure.emplace(std::move(transport.error()));
  }
}

// Makes calls one after another until the benchmark has had enough. Several callers share
// the transport; the first to hear that the run is over tells the others.
asio::awaitable<void> caller(const OpenRpcTransport& transport, benchmark::State& state, bool& done,
                             int& failures) {
  while (!done) {
    if (!state.KeepRunning()) {
      done = true;
      break;
    }
    auto reply = co_await transport.call<HealthOutput>("health");
    if (!reply) ++failures;
  }
}

// `tasks` callers at once on one transport; with one, the calls are sequential.
void BM_TransportCall(benchmark::State& state) {
  // One thread runs it: the transport's own cost, without the program's hand-offs between
  // its runtime's threads (the whole-process figure has those).
  asio::io_context io(1);
  std::optional<OpenRpcTransport> transport;
  std::optional<OpenRpcError> failure;
  asio::co_spawn(io, open(server().path(), transport, failure), asio::detached);
  io.run();
  if (!transport) {
    state.SkipWithError(failure->display().c_str());
    return;
  }
  bool done = false;
  int failures = 0;
  io.restart();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    asio::co_spawn(io, caller(*transport, state, done, failures), asio::detached);
  }
  io.run();
  if (failures > 0) state.SkipWithError("calls failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransportCall)->ArgName("tasks")->Arg(1)->Arg(8)->UseRealTime();

}  // namespace
