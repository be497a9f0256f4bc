// Running one service under the supervisor: connect, register its definition, (re)start it
// and wait until it runs, or stop it and wait until it has exited. Progress goes to the
// callbacks the caller gives; every failure comes back as one error naming what failed.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kwel/openrpc/error.hpp"
#include "kwel/proc_sdk/builders.hpp"
#include "kwel/proc_sdk/client.hpp"

namespace kwel::proc_sdk {

// How a step of the facade failed, and the message that says so.
struct FactoryError {
  enum class Kind {
    unreachable,   // nothing answered on the supervisor's socket
    untrusted,     // whoever answers there might not be the supervisor, so it was not asked
    call_failed,   // the supervisor refused a call, or answered what cannot be read
    timed_out,     // a call, or the wait for a state, ran past its limit
    failed_state,  // the service reported that it failed
  };
  Kind kind;
  std::string message;

  // What a failed call means: nothing answered, it ran past its limit, or it failed.
  static Kind kind_of(const OpenRpcError& error);
  // A failed call, with `what` failed put before its error: "service_stop failed for svc: ...".
  static FactoryError of_call(std::string_view what, const OpenRpcError& error);
  friend bool operator==(const FactoryError&, const FactoryError&) = default;
};

template <class T>
using StepResult = asio::awaitable<std::expected<T, FactoryError>>;

// What a state the supervisor reports means. The spellings are compared exactly (case
// matters); any other spelling, and no state at all, mean `other`: a wait goes on.
enum class ServiceState {
  running,  // "running", "ok"
  failed,   // "failed", "error"
  exited,   // "exited", "halted"
  created,  // "created": registered, never started
  other,
};
ServiceState meaning_of(const std::optional<std::string>& state);

// A status reply seen while a step waits for the service to run or to exit.
struct WaitProgress {
  std::string service;
  std::optional<std::string> state;  // absent when the reply had none
  std::chrono::milliseconds waited;  // since the wait's first status request
  std::uint64_t timeout_secs;        // the wait's limit
};

// Where the steps report how they go. Either callback may be left empty.
struct Progress {
  // A step's closing line, without its line feed: "{name} started (pid: {pid})",
  // "{name} is already stopped" or "{name} stopped".
  std::function<void(std::string_view line)> line;
  // Every status reply while waiting.
  std::function<void(const WaitProgress&)> status;
};

// Writes each closing line to `out`, ended by a line feed and flushed at once.
Progress lines_to(std::ostream& out);

// How the steps wait, where they report, and how their calls are made. The limits serve the
// steps that are given no time-out of their own; a library prints nothing unless told where.
struct FactoryOptions {
  std::chrono::milliseconds poll_interval{500};
  std::uint64_t start_timeout_secs = 60;
  std::uint64_t stop_timeout_secs = 30;
  Progress progress;
  // For the transport that connect() makes: a time limit per call, a URL's extra roots.
  kwel::openrpc::TransportOptions transport;
};

struct Wait;

// Time-outs are whole seconds. The waiting steps poll "service.status" every poll interval;
// the deadline is checked before each request, so a late reply that reports success still
// counts. No call of a step outlasts the step's time-out: the calls before a wait share the
// time-out from the step's start, and the wait's calls end by its deadline. A call cut short
// so ends the step as the deadline does.
class KwelProcFactory {
 public:
  explicit KwelProcFactory(KwelProcRPCAPIClient client, FactoryOptions options = {});

  // For supervisor calls the facade does not wrap, over the same connection.
  const KwelProcRPCAPIClient& client() const { return client_; }
  const FactoryOptions& options() const { return options_; }

  // Every action in order, then the service. Stops at the first failure; what was sent
  // before it stays registered.
  StepResult<void> register_service_def(std::string name, ServiceBuildResult definition) const;

  // Registers the definition, asks for a restart and waits for "running" or "ok".
  StepResult<void> restart_service(std::string name, ServiceBuildResult definition,
                                   std::uint64_t timeout_secs) const;
  StepResult<void> restart_service(std::string name, ServiceBuildResult definition) const;

  // Unless the service is already "created", "exited" or "halted": asks it to stop and waits
  // for "exited" or "halted".
  StepResult<void> stop_service(std::string name, std::uint64_t timeout_secs) const;
  StepResult<void> stop_service(std::string name) const;

 private:
  // Registers within the time `budget` leaves.
  StepResult<void> register_within(std::string name, ServiceBuildResult definition,
                                   Wait budget) const;

  KwelProcRPCAPIClient client_;
  FactoryOptions options_;
};

// Polls the service until it reports "exited" or "halted", at the options' poll interval
// and reporting to their progress.
StepResult<void> wait_exited(const KwelProcRPCAPIClient& client, std::string name,
                             std::uint64_t timeout_secs, FactoryOptions options = {});

// Where to find the supervisor: its default socket unless told otherwise.
class KwelProcFactoryBuilder {
 public:
  KwelProcFactoryBuilder() = default;

  KwelProcFactoryBuilder socket_path(std::string path) &&;
  // An http or https URL.
  KwelProcFactoryBuilder url(std::string url) &&;
  // For the factory that connect() makes, and the transport it connects with.
  KwelProcFactoryBuilder options(FactoryOptions options) &&;

  // A socket, named or the default, is checked at every connection as
  // kwel/openrpc/socket_trust.hpp says: under a directory others may write to, a tree or a
  // listener that is neither ours nor root's is refused.
  StepResult<KwelProcFactory> connect() &&;

 private:
  struct DefaultSocket {};
  struct SocketPath {
    std::string path;
  };
  // Builds the URL kind's transport. It is reached only through the target that url()
  // makes, so a program that never names a URL links no TLS.
  using OpenUrl = std::expected<kwel::openrpc::OpenRpcTransport, kwel::openrpc::OpenRpcError> (*)(
      std::string, kwel::openrpc::TransportOptions);
  struct Url {
    std::string url;
    OpenUrl open;
  };
  using Target = std::variant<DefaultSocket, SocketPath, Url>;

  static StepResult<KwelProcFactory> connect_to(Target target, FactoryOptions options);

  Target target_;
  FactoryOptions options_;
};

// A factory on the supervisor's default socket.
StepResult<KwelProcFactory> kwel_proc_factory(FactoryOptions options = {});

// ---- the waiting steps' decision, apart from clocks and sockets ------------------------------

using WaitClock = std::chrono::steady_clock;
using StatusReply = std::expected<ServiceStatusOutput, OpenRpcError>;

// A wait for a state, or the time a step has before it waits: what runs out, and when.
struct Wait {
  enum class For { running, exited };
  For goal;
  std::string service;
  std::uint64_t timeout_secs;  // as the messages name it
  WaitClock::time_point deadline;
};

// A wait of `timeout_secs` from `now`; one too long for the clock has no deadline.
Wait wait_from(Wait::For goal, std::string service, std::uint64_t timeout_secs,
               WaitClock::time_point now);
// What is left of the wait at `now`, as the limit of its next call: none without a deadline.
CallTimeLimit time_left(const Wait& wait, WaitClock::time_point now);
// The error that ends the wait at its deadline: "{name}: startup timeout ({seconds}s)", or
// "stop timeout".
FactoryError deadline_passed(const Wait& wait);
// A call of the wait that failed: named by `what`, unless its time ran out with the deadline
// past, which ends the wait as the deadline does.
FactoryError call_failed(const Wait& wait, std::string_view what, const OpenRpcError& error,
                         WaitClock::time_point now);

// What a wait does next; it ends in failure or time-out with an error instead.
enum class WaitStep {
  ask,    // send a status request now
  sleep,  // wait one poll interval, then decide again without a reply
  done,   // the reply shows the state waited for
};

// `reply` is the answer to the status request just made. It is null when the wait is about to
// make one, at its start and after each interval: that is the only moment the deadline counts.
std::expected<WaitStep, FactoryError> decide_wait(const Wait& wait, const StatusReply* reply,
                                                  WaitClock::time_point now);

}  // namespace kwel::proc_sdk
