/*
 * Asks the process supervisor for the state of the broker's service and prints it on one line,
 * with the process id if there is one. The exit statuses are set on the shared context along the
 * way: failure first, before anything can go wrong, and success once the state is known.
 */
#include <string>
#include <utility>

#include "commands.hpp"
#include "kwel/proc_sdk/factory.hpp"
#include "results.hpp"
#include "start_stop.hpp"

namespace kwel::cli {

// Asks the supervisor on its default socket, as --start and --stop do. The exit statuses are
// those scripts know from service managers: 0 running, 3 not running, 4 unknown.
CommandResult show_status(const Context& context, const NoSettings&) {
  context.exit.failure = 4;
  const std::string name = kServiceName;
  auto connecting = connect_supervisor(context.globals);
  auto factory = co_await std::move(connecting);
  if (!factory) co_return std::unexpected(std::move(factory.error()));

  auto asking = factory->client().service_status<RawValue>({.name = name});
  const auto reply = co_await std::move(asking);
  const auto status = reply ? openrpc::read_rpc_result<proc_sdk::ServiceStatusOutput>(*reply)
                            : std::unexpected(reply.error());
  // A call that failed and a reply that could not be read both end here.
  if (!status) {
    co_return std::unexpected(Error::from(
        proc_sdk::FactoryError::of_call("service_status failed for " + name, status.error())));
  }
  if (!status->state) {
    co_return std::unexpected(Error{name + ": the supervisor gave no state"});
  }

  // A state other than running is still an answer: the line is shown, and only the success status
  // changes, to 3.
  if (proc_sdk::meaning_of(status->state) != proc_sdk::ServiceState::running) {
    context.exit.success = 3;
  }
  Results results(context);
  co_return results.show(*reply, *status,
                         [&name](const Report& report, const proc_sdk::ServiceStatusOutput& shown) {
                           std::string line = name + ": " + report.name(*shown.state);
                           if (shown.pid) line += " (pid " + std::to_string(*shown.pid) + ")";
                           report.line(line);
                         });
}

}  // namespace kwel::cli
