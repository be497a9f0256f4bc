/*
 * Registers, restarts and stops services through the client and waits until the supervisor reports
 * the state asked for. Each step turns its time-out into a Wait with a fixed deadline, and each
 * call gets just the time that is left of it. Waiting is split in two: decide_wait picks the next
 * step from the deadline and the last reply without doing any I/O, and wait_for carries that step
 * out. Failures of the client become a FactoryError that names the step. The builder at the end
 * connects by URL or socket and yields the factory.
 */
#include "kwel/proc_sdk/factory.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <ostream>
#include <string_view>
#include <utility>

#include "kwel/openrpc/socket_trust.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/proc_sdk/socket.hpp"

namespace kwel::proc_sdk {

namespace {

// A time-out too large for the clock means waiting without end rather than overflowing.
WaitClock::time_point deadline_after(WaitClock::time_point now, std::uint64_t seconds) {
  // Whole seconds between now and the end of the clock's range. The comparison is made before the
  // addition, because adding a larger number would overflow. With 1000 seconds of room, 30 gives
  // now + 30 s, while 1000 or more gives max(), which the rest of the code reads as "no deadline".
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(WaitClock::time_point::max() - now);
  if (seconds >= static_cast<std::uint64_t>(room.count())) return WaitClock::time_point::max();
  return now + std::chrono::seconds(seconds);
}

std::string pid_text(const std::optional<std::int64_t>& pid) {
  // A pid of 42 reads "Some(42)" and a missing one "None".
  return pid ? "Some(" + std::to_string(*pid) + ")" : "None";
}

void report(const Progress& progress, const std::string& line) {
  // The callback may be unset, in which case the line is dropped.
  if (progress.line) progress.line(line);
}

// Carries out the decision until the wait ends, and gives the status that ended it.
StepResult<ServiceStatusOutput> wait_for(const KwelProcRPCAPIClient& client, Wait::For goal,
                                         std::string name, std::uint64_t timeout_secs,
                                         const FactoryOptions& options) {
  const auto began = WaitClock::now();
  const Wait wait = wait_from(goal, std::move(name), timeout_secs, began);
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  // Empty means that no status is in hand, which makes decide_wait ask for one or give up. It can
  // also hold an error, which the next turn of the loop turns into the result.
  std::optional<StatusReply> reply;
  for (;;) {
    auto step = decide_wait(wait, reply ? &*reply : nullptr, WaitClock::now());
    if (!step) co_return std::unexpected(std::move(step.error()));
    switch (*step) {
      case WaitStep::done:
        // decide_wait answers done only for a reply that holds a status, so both dereferences have
        // something to reach.
        co_return std::move(**reply);
      case WaitStep::sleep:
        timer.expires_after(options.poll_interval);
        co_await timer.async_wait(asio::use_awaitable);
        // The old reply must go, or decide_wait would judge the same status again and sleep
        // forever: it looks at the deadline itself only when there is no reply. The sleep is not
        // cut short by the deadline, so a wait can end up to about one poll interval late.
        reply.reset();
        break;
      case WaitStep::ask: {
        auto asking = client.service_status(ServiceStatusInput{wait.service, std::nullopt},
                                            time_left(wait, WaitClock::now()));
        reply = co_await std::move(asking);
        // This tests the reply inside the optional, so failed calls are not shown as progress. The
        // status that ends the wait is shown, since the decision about it comes on the next turn.
        if (*reply && options.progress.status) {
          options.progress.status(WaitProgress{
              wait.service, (*reply)->state,
              std::chrono::duration_cast<std::chrono::milliseconds>(WaitClock::now() - began),
              timeout_secs});
        }
        break;
      }
    }
  }
}

}  // namespace

Wait wait_from(Wait::For goal, std::string service, std::uint64_t timeout_secs,
               WaitClock::time_point now) {
  // The seconds are kept beside the deadline because the time-out message quotes them as they were
  // given.
  return {goal, std::move(service), timeout_secs, deadline_after(now, timeout_secs)};
}

CallTimeLimit time_left(const Wait& wait, WaitClock::time_point now) {
  if (wait.deadline == WaitClock::time_point::max()) return std::nullopt;
  if (now >= wait.deadline) return std::chrono::milliseconds(0);
  // Rounds up so that a remainder such as 0.4 ms becomes 1 ms; rounding down would give a zero
  // limit before the deadline is reached.
  return std::chrono::ceil<std::chrono::milliseconds>(wait.deadline - now);
}

FactoryError deadline_passed(const Wait& wait) {
  const std::string phase = wait.goal == Wait::For::running ? "startup" : "stop";
  return {FactoryError::Kind::timed_out,
          wait.service + ": " + phase + " timeout (" + std::to_string(wait.timeout_secs) + "s)"};
}

FactoryError call_failed(const Wait& wait, std::string_view what, const OpenRpcError& error,
                         WaitClock::time_point now) {
  // A call that timed out because the whole wait ran out is reported as the wait's time-out. If
  // the deadline is still ahead, the call's own error text is kept, though its kind is timed_out
  // as well.
  if (error.is<OpenRpcError::Timeout>() && now >= wait.deadline) return deadline_passed(wait);
  return FactoryError::of_call(what, error);
}

FactoryError::Kind FactoryError::kind_of(const OpenRpcError& error) {
  return error.is<OpenRpcError::Connection>() ? Kind::unreachable
         : error.is<OpenRpcError::Timeout>()  ? Kind::timed_out
                                              : Kind::call_failed;
}

FactoryError FactoryError::of_call(std::string_view what, const OpenRpcError& error) {
  return {kind_of(error), std::string(what) + ": " + error.display()};
}

ServiceState meaning_of(const std::optional<std::string>& state) {
  // An empty optional equals none of these texts, so a missing state falls through to other. The
  // match is exact, so "Running" is other too.
  if (state == "running" || state == "ok") return ServiceState::running;
  if (state == "failed" || state == "error") return ServiceState::failed;
  if (state == "exited" || state == "halted") return ServiceState::exited;
  if (state == "created") return ServiceState::created;
  return ServiceState::other;
}

Progress lines_to(std::ostream& out) {
  // Holds the stream by reference, so the stream must outlive the returned Progress. Each line is
  // flushed at once, and the status callback stays unset.
  return {[&out](std::string_view line) { out << line << '\n' << std::flush; }, {}};
}

std::expected<WaitStep, FactoryError> decide_wait(const Wait& wait, const StatusReply* reply,
                                                  WaitClock::time_point now) {
  const std::string phase = wait.goal == Wait::For::running ? "startup" : "stop";
  if (reply == nullptr) {
    // The comparison is strict, so a turn exactly at the deadline still asks, with the zero limit
    // that time_left gives there.
    if (now > wait.deadline) return std::unexpected(deadline_passed(wait));
    return WaitStep::ask;
  }
  if (!*reply) {
    return std::unexpected(call_failed(wait, "service_status failed", reply->error(), now));
  }
  const auto& state = (*reply)->state;
  const ServiceState meaning = meaning_of(state);
  const ServiceState goal =
      wait.goal == Wait::For::running ? ServiceState::running : ServiceState::exited;
  if (meaning == goal) return WaitStep::done;
  // A failed service ends either kind of wait at once. The state has a value here, since a missing
  // one never means failed.
  if (meaning == ServiceState::failed) {
    return std::unexpected(
        FactoryError{FactoryError::Kind::failed_state,
                     wait.service + ": " + phase + " failed — state '" + *state + "'"});
  }
  // States that are neither the goal nor a failure keep the wait going. That includes exited while
  // waiting for running, so a service that has exited is polled until it runs or the time is up.
  return WaitStep::sleep;
}

KwelProcFactory::KwelProcFactory(KwelProcRPCAPIClient client, FactoryOptions options)
    : client_(std::move(client)), options_(std::move(options)) {}

StepResult<void> KwelProcFactory::register_service_def(std::string name,
                                                       ServiceBuildResult definition) const {
  // On its own, the step has no time-out.
  Wait unbounded{Wait::For::running, name, 0, WaitClock::time_point::max()};
  // The max() deadline makes time_left return no limit, and no call error is rewritten as a passed
  // deadline.
  return register_within(std::move(name), std::move(definition), std::move(unbounded));
}

StepResult<void> KwelProcFactory::register_within(std::string name, ServiceBuildResult definition,
                                                  Wait budget) const {
  // Actions are sent one at a time, ahead of the service that names them. The first failure ends
  // the step: the service is then not sent, and actions already set stay as they are.
  for (auto& action : definition.actions) {
    // Copied because the action is moved into the request, and the error text needs the name
    // afterwards.
    const std::string action_name = action.name;
    auto sending = client_.action_set(ActionSetInput{std::move(action), std::nullopt},
                                      time_left(budget, WaitClock::now()));
    auto sent = co_await std::move(sending);
    if (!sent) {
      co_return std::unexpected(call_failed(budget, "action_set failed for " + action_name,
                                            sent.error(), WaitClock::now()));
    }
  }
  auto sending = client_.service_set(ServiceSetInput{std::move(definition.config)},
                                     time_left(budget, WaitClock::now()));
  auto sent = co_await std::move(sending);
  if (!sent) {
    co_return std::unexpected(
        call_failed(budget, "service_set failed for " + name, sent.error(), WaitClock::now()));
  }
  co_return std::expected<void, FactoryError>{};
}

StepResult<void> KwelProcFactory::restart_service(std::string name, ServiceBuildResult definition,
                                                  std::uint64_t timeout_secs) const {
  // One budget covers registering and the restart call. With 30 s given and 10 s spent on the
  // actions, the restart call may take 20 s.
  const Wait budget = wait_from(Wait::For::running, name, timeout_secs, WaitClock::now());
  auto registering = register_within(name, std::move(definition), budget);
  auto registered = co_await std::move(registering);
  if (!registered) co_return std::unexpected(std::move(registered.error()));

  auto restarting = client_.service_restart(ServiceRestartInput{name, std::nullopt},
                                            time_left(budget, WaitClock::now()));
  auto restarted = co_await std::move(restarting);
  if (!restarted) {
    co_return std::unexpected(call_failed(budget, "service_restart failed for " + name,
                                          restarted.error(), WaitClock::now()));
  }

  // The wait starts a deadline of its own from the same number of seconds, so the time used above
  // does not shorten it, and the whole step can take about twice the time-out.
  auto waiting = wait_for(client_, Wait::For::running, name, timeout_secs, options_);
  auto status = co_await std::move(waiting);
  if (!status) co_return std::unexpected(std::move(status.error()));
  report(options_.progress, name + " started (pid: " + pid_text(status->pid) + ")");
  co_return std::expected<void, FactoryError>{};
}

StepResult<void> KwelProcFactory::restart_service(std::string name,
                                                  ServiceBuildResult definition) const {
  return restart_service(std::move(name), std::move(definition), options_.start_timeout_secs);
}

StepResult<void> KwelProcFactory::stop_service(std::string name, std::uint64_t timeout_secs) const {
  const Wait budget = wait_from(Wait::For::exited, name, timeout_secs, WaitClock::now());
  auto asking = client_.service_status(ServiceStatusInput{name, std::nullopt},
                                       time_left(budget, WaitClock::now()));
  auto status = co_await std::move(asking);
  if (!status) {
    co_return std::unexpected(
        call_failed(budget, "service_status failed for " + name, status.error(), WaitClock::now()));
  }
  // A service that was created but never run counts as stopped, and sending a stop is skipped.
  // Running, failed and unknown states all go on to the stop call.
  if (const ServiceState meaning = meaning_of(status->state);
      meaning == ServiceState::created || meaning == ServiceState::exited) {
    report(options_.progress, name + " is already stopped");
    co_return std::expected<void, FactoryError>{};
  }

  auto stopping = client_.service_stop(ServiceStopInput{name, std::nullopt, std::nullopt},
                                       time_left(budget, WaitClock::now()));
  auto stopped = co_await std::move(stopping);
  if (!stopped) {
    co_return std::unexpected(
        call_failed(budget, "service_stop failed for " + name, stopped.error(), WaitClock::now()));
  }

  // As in restart_service, the wait gets the full time-out again. If the service reports a failed
  // state after the stop, this ends in an error and not in success.
  auto waiting = wait_exited(client_, std::move(name), timeout_secs, options_);
  auto exited = co_await std::move(waiting);
  co_return exited;
}

StepResult<void> KwelProcFactory::stop_service(std::string name) const {
  return stop_service(std::move(name), options_.stop_timeout_secs);
}

// The client is taken by reference and must live until the awaitable has finished. The options are
// copied into this coroutine's frame, which keeps them alive for wait_for, as that takes them by
// reference.
StepResult<void> wait_exited(const KwelProcRPCAPIClient& client, std::string name,
                             std::uint64_t timeout_secs, FactoryOptions options) {
  auto waiting = wait_for(client, Wait::For::exited, name, timeout_secs, options);
  auto status = co_await std::move(waiting);
  if (!status) co_return std::unexpected(std::move(status.error()));
  report(options.progress, name + " stopped");
  co_return std::expected<void, FactoryError>{};
}

KwelProcFactoryBuilder KwelProcFactoryBuilder::socket_path(std::string path) && {
  // Replaces whatever target was set before, a URL included.
  target_ = SocketPath{std::move(path)};
  return std::move(*this);
}

KwelProcFactoryBuilder KwelProcFactoryBuilder::options(FactoryOptions options) && {
  options_ = std::move(options);
  return std::move(*this);
}

StepResult<KwelProcFactory> KwelProcFactoryBuilder::connect() && {
  // Target and options move into connect_to's own parameters, so the coroutine does not depend on
  // a builder that may be a temporary, as it is in kwel_proc_factory.
  return connect_to(std::move(target_), std::move(options_));
}

StepResult<KwelProcFactory> KwelProcFactoryBuilder::connect_to(Target target,
                                                               FactoryOptions options) {
  if (const auto* url = std::get_if<Url>(&target)) {
    // A URL target carries the function that opens it. Nothing is awaited on this branch, and the
    // URL is redacted before it enters the error text.
    auto transport = url->open(url->url, options.transport);
    if (!transport) {
      co_return std::unexpected(FactoryError::of_call(
          "failed to connect to " + kwel::openrpc::redacted(url->url), transport.error()));
    }
    co_return KwelProcFactory(KwelProcRPCAPIClient(std::move(*transport)), std::move(options));
  }
  // With the URL case gone, a null pointer here means that no path was named and the default is
  // looked up.
  const auto* socket_path = std::get_if<SocketPath>(&target);
  const std::string path = socket_path != nullptr
                               ? socket_path->path
                               : kwel::openrpc::lossy_utf8(socket::default_path().native());
  const std::string what = std::string("failed to connect to ") +
                           (socket_path != nullptr ? "socket " : "default socket ") + path;
  kwel::openrpc::TransportOptions transport =
      kwel::openrpc::guarded_socket(path, options.transport);
  // A refusal is told apart from a supervisor that is not there.
  auto stranger = std::make_shared<bool>(false);
  // Wraps the check that guarded_socket supplied. The capture moves it out before the assignment
  // overwrites it. The flag is shared because the callback moves away with the transport options,
  // while this coroutine still has to read the outcome.
  transport.check_peer = [stranger, check = std::move(transport.check_peer)](
                             const kwel::openrpc::PeerCredentials& peer) {
    // A value here is a refusal. Once set, the flag stays set, even if a later peer is accepted.
    auto refused = check(peer);
    *stranger = *stranger || refused.has_value();
    return refused;
  };
  auto connecting = KwelProcRPCAPIClient::connect_socket(path, std::move(transport));
  auto client = co_await std::move(connecting);
  if (!client) {
    FactoryError error = FactoryError::of_call(what, client.error());
    // Going by the error alone, a refused peer could look like any other failed connection, so the
    // kind is replaced while the message stays.
    if (*stranger) error.kind = FactoryError::Kind::untrusted;
    co_return std::unexpected(std::move(error));
  }
  co_return KwelProcFactory(std::move(*client), std::move(options));
}

StepResult<KwelProcFactory> kwel_proc_factory(FactoryOptions options) {
  return KwelProcFactoryBuilder().options(std::move(options)).connect();
}

}  // namespace kwel::proc_sdk
