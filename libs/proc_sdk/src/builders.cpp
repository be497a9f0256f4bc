/*
 * Collects a service and its actions through chained calls and turns them into the records that
 * are sent to the supervisor. An ActionBuilder fills its ActionSpec directly, while a
 * ServiceBuilder gathers plain values and makes the records only in build(). Each step works on an
 * expiring builder and hands back a new one moved from it, so a chain must go on from the returned
 * value. The result keeps the service config apart from the action specs, because the two are
 * registered by different calls.
 */
#include "kwel/proc_sdk/builders.hpp"

#include <optional>
#include <utility>

namespace kwel::proc_sdk {

namespace {
// Empty texts and lists mean "not set" in the builder, and absent keys on the wire.
std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}
std::optional<std::vector<std::string>> unless_empty(std::vector<std::string> list) {
  if (list.empty()) return std::nullopt;
  return list;
}
}  // namespace

ActionBuilder::ActionBuilder(std::string name, std::string script) {
  spec_.name = std::move(name);
  spec_.script = std::move(script);
}

ActionBuilder ActionBuilder::interpreter(std::string interpreter) && {
  spec_.interpreter = std::move(interpreter);
  return std::move(*this);
}

ActionBuilder ActionBuilder::stop_signal(std::string signal) && {
  spec_.stop_signal = std::move(signal);
  return std::move(*this);
}

ActionBuilder ActionBuilder::env(std::string key, std::string value) && {
  // The map is made on the first variable, so an action without any sends no "env" key. Giving the
  // same key twice keeps the later value.
  if (!spec_.env) spec_.env.emplace();
  (*spec_.env)[std::move(key)] = std::move(value);
  return std::move(*this);
}

ServiceBuilder::ServiceBuilder(std::string name) : name_(std::move(name)) {}

ServiceBuilder ServiceBuilder::description(std::string description) && {
  description_ = std::move(description);
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::requires_service(std::string service) && {
  requires_.push_back(std::move(service));
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::after(std::string service) && {
  after_.push_back(std::move(service));
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::critical(bool critical) && {
  critical_ = critical;
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::service_class(std::string service_class) && {
  class_ = std::move(service_class);
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::status(std::string status) && {
  status_ = std::move(status);
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::context_name(std::string context_name) && {
  context_name_ = std::move(context_name);
  return std::move(*this);
}

ServiceBuilder ServiceBuilder::action(ActionBuilder action) && {
  // The name is taken before the next line moves the spec away. Names and specs are pushed in
  // step, so both lists have the same order, and an action added twice appears twice in each.
  action_names_.push_back(action.spec().name);
  action_specs_.push_back(std::move(action.spec()));
  return std::move(*this);
}

ServiceBuildResult ServiceBuilder::build() && {
  ServiceSpec service;
  service.actions = unless_empty(std::move(action_names_));
  service.service_class = unless_empty(std::move(class_));
  // Only a critical service says so; "critical": false is never sent.
  if (critical_) service.critical = true;
  // The "dependencies" object exists only if one of the lists has an entry. With after holding
  // "db" and no required service, it carries "after" and no "requires".
  if (!requires_.empty() || !after_.empty()) {
    auto& dependencies = service.dependencies.emplace();
    dependencies.after = unless_empty(std::move(after_));
    dependencies.requires_ = unless_empty(std::move(requires_));
  }
  service.description = unless_empty(std::move(description_));
  service.name = std::move(name_);
  service.status = unless_empty(std::move(status_));
  // The context name skips unless_empty because its key is always written.
  return ServiceBuildResult{ServiceConfig{std::move(context_name_), std::move(service)},
                            std::move(action_specs_)};
}

}  // namespace kwel::proc_sdk
