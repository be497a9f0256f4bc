// Load on one transport: 16 tasks of 1,000 calls each against a daemon that answers every
// call after a short random delay. Prints the calls per second and the resident memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "kwel/openrpc/transport.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/run_sync.hpp"

namespace kwel::openrpc {
namespace {

namespace http = boost::beast::http;
using Socket = asio::local::stream_protocol::socket;
using Acceptor = asio::local::stream_protocol::acceptor;
using boost::system::error_code;

constexpr int kTasks = 16;
constexpr int kCallsPerTask = 1000;
constexpr int kRounds = 10;  // each task makes its calls in this many rounds
constexpr int kWarmUpRounds = 2;

// Answers every call with its own id as the result, after 0 to 2 ms. Unlike the scripted
// fake daemon it keeps nothing about the requests, so its memory stays flat and the
// process's resident size shows the transport's.
class EchoDaemon {
 public:
  explicit EchoDaemon(const std::string& path)
      : acceptor_(io_, asio::local::stream_protocol::endpoint(path)) {
    asio::co_spawn(io_, accept_loop(this), asio::detached);
    thread_ = std::jthread([this] { io_.run(); });
  }
  ~EchoDaemon() { io_.stop(); }

 private:
  static asio::awaitable<void> accept_loop(EchoDaemon* self) {
    for (;;) {
      error_code ec;
      Socket socket =
          co_await self->acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(self->io_, answer(self, std::move(socket)), asio::detached);
    }
  }

  static asio::awaitable<void> answer(EchoDaemon* self, Socket socket) {
    error_code ec;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    co_await http::async_read(socket, buffer, request,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // the transport's probe connection sends nothing
    const auto id = json::Value::parse(request.body()).at("id").dump();
    asio::steady_timer delay(socket.get_executor(),
                             std::chrono::microseconds(self->random_delay_(self->random_)));
    co_await delay.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    http::response<http::string_body> response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(false);
    response.body() = R"({"jsonrpc":"2.0","result":)" + id + R"(,"id":)" + id + "}";
    response.prepare_payload();
    co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::io_context io_;
  Acceptor acceptor_;
  std::minstd_rand random_{42};  // used on the daemon's one thread only
  std::uniform_int_distribution<int> random_delay_{0, 2000};
  std::jthread thread_;
};

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0, resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double mib(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

struct Outcome {
  std::vector<std::uint64_t> ids;  // what each call got back, one slot per call
  std::atomic<int> failures{0};
};

asio::awaitable<void> task(const OpenRpcTransport* transport, Outcome* outcome, int task_index,
                           int round) {
  const int per_round = kCallsPerTask / kRounds;
  for (int i = 0; i < per_round; ++i) {
    auto result = co_await transport->call<std::uint64_t>("echo");
    if (!result) {
      ++outcome->failures;
      continue;
    }
    outcome->ids[static_cast<std::size_t>(task_index * kCallsPerTask + round * per_round + i)] =
        *result;
  }
}

TEST(ConcurrentLoad, SixteenTasksOfAThousandCallsOnOneTransport) {
  testing::TempDir dir;
  const std::string path = dir.file("echo.sock");
  EchoDaemon daemon(path);
  auto transport = testing::run_sync(OpenRpcTransport::unix_socket(path));
  ASSERT_TRUE(transport.has_value()) << transport.error().display();

  Outcome outcome;
  outcome.ids.assign(kTasks * kCallsPerTask, 0);
  asio::io_context io;
  std::vector<std::size_t> resident;  // after each round
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (int t = 0; t < kTasks; ++t)
      asio::co_spawn(io, task(&*transport, &outcome, t, round), asio::detached);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
    }
    io.restart();
    resident.push_back(resident_bytes());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(outcome.failures, 0);
  const std::set<std::uint64_t> distinct(outcome.ids.begin(), outcome.ids.end());
  EXPECT_EQ(distinct.size(), outcome.ids.size());
  EXPECT_EQ(*distinct.begin(), 1u);
  EXPECT_EQ(*distinct.rbegin(), static_cast<std::uint64_t>(kTasks * kCallsPerTask));

  const std::size_t warm = resident[kWarmUpRounds - 1];
  const std::size_t peak = *std::max_element(resident.begin(), resident.end());
  const double calls_per_second = kTasks * kCallsPerTask / elapsed.count();
  std::printf(
      "load: %d calls in %.2f s, %.0f calls/s; resident after warm-up %.1f MiB, peak %.1f MiB, "
      "final %.1f MiB\n",
      kTasks * kCallsPerTask, elapsed.count(), calls_per_second, mib(warm), mib(peak),
      mib(resident.back()));
  ::testing::Test::RecordProperty("calls_per_second", static_cast<int>(calls_per_second));
  ::testing::Test::RecordProperty("resident_warm_kib", static_cast<int>(warm / 1024));
  ::testing::Test::RecordProperty("resident_peak_kib", static_cast<int>(peak / 1024));
  ::testing::Test::RecordProperty("resident_final_kib", static_cast<int>(resident.back() / 1024));
#ifndef KWEL_SANITIZED
  // A sanitizer keeps freed memory in quarantine on purpose, so only a plain build can show
  // that nothing accumulates per call: 14,000 more calls may not cost another mebibyte.
  EXPECT_LT(peak - warm, std::size_t{1} << 20);
#endif
}

}  // namespace
}  // namespace kwel::openrpc
