#include "start_stop.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "component_set.hpp"
#include "kwel/proc_sdk/factory.hpp"
#include "output.hpp"
#include "progress_line.hpp"

namespace kwel::cli {
namespace {

// The provider keys the definition carries. A supervisor that echoes a failed request in its
// error data would otherwise put them on standard error.
std::vector<std::string> secrets_of(const proc_sdk::ServiceBuildResult& definition) {
  std::vector<std::string> secrets;
  for (const auto& action : definition.actions) {
    if (!action.env) continue;
    for (const char* key : kProviderKeys) {
      auto it = action.env->find(key);
      if (it != action.env->end() && !it->second.empty()) secrets.push_back(it->second);
    }
  }
  return secrets;
}

Error without_secrets(Error error, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    for (auto at = error.message.find(secret); at != std::string::npos;
         at = error.message.find(secret, at)) {
      error.message.replace(at, secret.size(), "[secret]");
    }
  }
  return error;
}

// The facade's progress on `line`: each status redraws it, and it is erased before each of the
// closing lines that `closing` writes. The line must outlive the steps it is given to.
proc_sdk::Progress drawn_on(ProgressLine& line, proc_sdk::Progress closing) {
  if (!line.on_terminal()) return closing;
  return {[&line, write = std::move(closing.line)](std::string_view text) {
            line.erase();
            if (write) write(text);
          },
          [&line](const proc_sdk::WaitProgress& wait) {
            line.show({wait.service, wait.state, wait.waited, wait.timeout_secs});
          }};
}

// One step of the whole broker's lifecycle, taken on a connected factory.
using Step = CommandResult (*)(const proc_sdk::KwelProcFactory& factory);

// Connects to the supervisor and takes `step`, with the progress line on `err` (declared
// before the factory that reports to it, and erased when the step ends); on success says
// "<service> <done> successfully" on `out`.
CommandResult on_supervisor(const Globals& globals, Output out, Output err,
                            proc_sdk::FactoryOptions waits, const char* done, Step step) {
  ProgressLine progress(err);
  waits.progress = drawn_on(progress, proc_sdk::lines_to(out.stream));
  auto connecting = connect_supervisor(globals, std::move(waits));
  auto factory = co_await std::move(connecting);
  if (!factory) co_return std::unexpected(std::move(factory.error()));

  auto stepping = step(*factory);
  auto stepped = co_await std::move(stepping);
  if (!stepped) co_return stepped;
  write_line(out, std::string(kServiceName) + " " + done + " successfully");
  co_return stepped;
}

CommandResult start_step(const proc_sdk::KwelProcFactory& factory) {
  // Fetching the keys is part of the start, and has the start's time-out too.
  const proc_sdk::Wait fetch =
      proc_sdk::wait_from(proc_sdk::Wait::For::running, kServiceName,
                          factory.options().start_timeout_secs, proc_sdk::WaitClock::now());
  auto building = build_service_definition(factory, fetch);
  auto definition = co_await std::move(building);
  if (!definition) co_return std::unexpected(std::move(definition.error()));
  if (proc_sdk::WaitClock::now() >= fetch.deadline) {
    co_return std::unexpected(Error::from(proc_sdk::deadline_passed(fetch)));
  }

  const auto secrets = secrets_of(*definition);
  auto starting = factory.restart_service(kServiceName, std::move(*definition));
  auto started = co_await std::move(starting);
  if (!started) {
    co_return std::unexpected(without_secrets(Error::from(std::move(started.error())), secrets));
  }
  co_return std::expected<void, Error>{};
}

CommandResult stop_step(const proc_sdk::KwelProcFactory& factory) {
  auto stopping = factory.stop_service(kServiceName);
  auto stopped = co_await std::move(stopping);
  if (!stopped) co_return std::unexpected(Error::from(std::move(stopped.error())));
  co_return std::expected<void, Error>{};
}

}  // namespace

asio::awaitable<std::expected<proc_sdk::KwelProcFactory, Error>> connect_supervisor(
    const Globals& globals, proc_sdk::FactoryOptions options) {
  options.transport = transport_options(globals);
  auto connecting = proc_sdk::kwel_proc_factory(std::move(options));
  auto factory = co_await std::move(connecting);
  if (!factory) co_return std::unexpected(Error::from(std::move(factory.error())));
  co_return std::move(*factory);
}

// The supervisor is always reached on its own default socket; --socket names the broker's.
CommandResult self_start(const Globals& globals, Output out, Output err,
                         proc_sdk::FactoryOptions waits) {
  return on_supervisor(globals, out, err, std::move(waits), "started", start_step);
}

CommandResult self_stop(const Globals& globals, Output out, Output err,
                        proc_sdk::FactoryOptions waits) {
  return on_supervisor(globals, out, err, std::move(waits), "stopped", stop_step);
}

}  // namespace kwel::cli
