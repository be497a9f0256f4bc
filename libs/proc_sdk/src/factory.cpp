#include "kwel/proc_sdk/factory.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <string_view>
#include <utility>

#include "kwel/openrpc/text.hpp"
#include "kwel/proc_sdk/socket.hpp"

namespace kwel::proc_sdk {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollInterval{500};

bool is_started(const std::optional<std::string>& state) {
  return state == "running" || state == "ok";
}
bool is_failed(const std::optional<std::string>& state) {
  return state == "failed" || state == "error";
}
bool is_exited(const std::optional<std::string>& state) {
  return state == "exited" || state == "halted";
}
bool is_already_stopped(const std::optional<std::string>& state) {
  return state == "created" || is_exited(state);
}

// A time-out too large for the clock means waiting without end rather than overflowing.
Clock::time_point deadline_after(std::uint64_t seconds) {
  const auto now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (seconds >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::seconds(seconds);
}

std::string pid_text(const std::optional<std::int64_t>& pid) {
  return pid ? "Some(" + std::to_string(*pid) + ")" : "None";
}

Error failed(std::string_view what, const OpenRpcError& error) {
  Error wrapped = Error::from(error);
  wrapped.message = std::string(what) + ": " + wrapped.message;
  return wrapped;
}

// Polls until `done` holds for the state and gives that last status. `phase` names the step
// in the time-out and failure messages ("startup", "stop").
StepResult<ServiceStatusOutput> wait_for_state(const KwelProcRPCAPIClient& client, std::string name,
                                               std::uint64_t timeout_secs, std::string phase,
                                               bool (*done)(const std::optional<std::string>&)) {
  const auto deadline = deadline_after(timeout_secs);
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    if (Clock::now() > deadline) {
      co_return std::unexpected(
          Error{ErrorKind::timed_out,
                name + ": " + phase + " timeout (" + std::to_string(timeout_secs) + "s)"});
    }
    auto asking = client.service_status(ServiceStatusInput{name, std::nullopt});
    auto status = co_await std::move(asking);
    if (!status) co_return std::unexpected(failed("service_status failed", status.error()));
    if (done(status->state)) co_return std::move(*status);
    if (is_failed(status->state)) {
      co_return std::unexpected(
          Error{ErrorKind::failed_state,
                name + ": " + phase + " failed — state '" + *status->state + "'"});
    }
    timer.expires_after(kPollInterval);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

KwelProcFactory::KwelProcFactory(KwelProcRPCAPIClient client) : client_(std::move(client)) {}

StepResult<void> KwelProcFactory::register_service_def(std::string name,
                                                       ServiceBuildResult definition) const {
  for (auto& action : definition.actions) {
    const std::string action_name = action.name;
    auto sending = client_.action_set(ActionSetInput{std::move(action), std::nullopt});
    auto sent = co_await std::move(sending);
    if (!sent)
      co_return std::unexpected(failed("action_set failed for " + action_name, sent.error()));
  }
  auto sending = client_.service_set(ServiceSetInput{std::move(definition.config)});
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(failed("service_set failed for " + name, sent.error()));
  co_return std::expected<void, Error>{};
}

StepResult<void> KwelProcFactory::restart_service(std::string name, ServiceBuildResult definition,
                                                  std::uint64_t timeout_secs,
                                                  std::ostream& out) const {
  auto registering = register_service_def(name, std::move(definition));
  auto registered = co_await std::move(registering);
  if (!registered) co_return std::unexpected(std::move(registered.error()));

  auto restarting = client_.service_restart(ServiceRestartInput{name, std::nullopt});
  auto restarted = co_await std::move(restarting);
  if (!restarted) {
    co_return std::unexpected(failed("service_restart failed for " + name, restarted.error()));
  }

  auto waiting = wait_for_state(client_, name, timeout_secs, "startup", is_started);
  auto status = co_await std::move(waiting);
  if (!status) co_return std::unexpected(std::move(status.error()));
  out << name << " started (pid: " << pid_text(status->pid) << ")\n" << std::flush;
  co_return std::expected<void, Error>{};
}

StepResult<void> KwelProcFactory::stop_service(std::string name, std::uint64_t timeout_secs,
                                               std::ostream& out) const {
  auto asking = client_.service_status(ServiceStatusInput{name, std::nullopt});
  auto status = co_await std::move(asking);
  if (!status)
    co_return std::unexpected(failed("service_status failed for " + name, status.error()));
  if (is_already_stopped(status->state)) {
    out << name << " is already stopped\n" << std::flush;
    co_return std::expected<void, Error>{};
  }

  auto stopping = client_.service_stop(ServiceStopInput{name, std::nullopt, std::nullopt});
  auto stopped = co_await std::move(stopping);
  if (!stopped)
    co_return std::unexpected(failed("service_stop failed for " + name, stopped.error()));

  auto waiting = wait_exited(client_, std::move(name), timeout_secs, out);
  auto exited = co_await std::move(waiting);
  co_return exited;
}

StepResult<void> wait_exited(const KwelProcRPCAPIClient& client, std::string name,
                             std::uint64_t timeout_secs, std::ostream& out) {
  auto waiting = wait_for_state(client, name, timeout_secs, "stop", is_exited);
  auto status = co_await std::move(waiting);
  if (!status) co_return std::unexpected(std::move(status.error()));
  out << name << " stopped\n" << std::flush;
  co_return std::expected<void, Error>{};
}

KwelProcFactoryBuilder KwelProcFactoryBuilder::socket_path(std::string path) && {
  target_ = SocketPath{std::move(path)};
  return std::move(*this);
}

StepResult<KwelProcFactory> KwelProcFactoryBuilder::connect() && {
  return connect_to(std::move(target_));
}

StepResult<KwelProcFactory> KwelProcFactoryBuilder::connect_to(Target target) {
  if (const auto* url = std::get_if<Url>(&target)) {
    auto transport = url->open(url->url, url->options);
    if (!transport)
      co_return std::unexpected(failed("failed to connect to " + url->url, transport.error()));
    co_return KwelProcFactory(KwelProcRPCAPIClient(std::move(*transport)));
  }
  const auto* socket_path = std::get_if<SocketPath>(&target);
  const std::string path = socket_path != nullptr
                               ? socket_path->path
                               : kwel::openrpc::lossy_utf8(socket::default_path().native());
  auto connecting = KwelProcRPCAPIClient::connect_socket(path);
  auto client = co_await std::move(connecting);
  if (!client) {
    const std::string target_name = socket_path != nullptr ? "socket " : "default socket ";
    co_return std::unexpected(failed("failed to connect to " + target_name + path, client.error()));
  }
  co_return KwelProcFactory(std::move(*client));
}

StepResult<KwelProcFactory> kwel_proc_factory() {
  return KwelProcFactoryBuilder().connect();
}

}  // namespace kwel::proc_sdk
