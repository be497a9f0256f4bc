// Chaining builders for the definitions handed to the supervisor. Every operation but the
// record accessors consumes the builder and gives it back, so calls chain on temporaries:
//
//   auto def = ServiceBuilder("svc")
//                  .description("what it is")
//                  .requires_service("kwel_db")
//                  .action(ActionBuilder("svc_main", "/opt/svc/main").interpreter("exec"))
//                  .build();
#pragma once

#include <string>
#include <vector>

#include "kwel/proc_sdk/records.hpp"

namespace kwel::proc_sdk {

// Makes one ActionSpec. Only its name and script are set at first; fields without an
// operation of their own are set on spec().
class ActionBuilder {
 public:
  ActionBuilder(std::string name, std::string script);

  ActionBuilder interpreter(std::string interpreter) &&;
  ActionBuilder stop_signal(std::string signal) &&;
  // Creates the map on first use; a repeated key keeps the later value.
  ActionBuilder env(std::string key, std::string value) &&;

  ActionSpec& spec() { return spec_; }
  const ActionSpec& spec() const { return spec_; }

 private:
  ActionSpec spec_;
};

// A service definition: its config and its actions in the order they were added.
struct ServiceBuildResult {
  ServiceConfig config;
  std::vector<ActionSpec> actions;
};

class ServiceBuilder {
 public:
  // Context "core", class "user", status "start", not critical, no description.
  explicit ServiceBuilder(std::string name);

  ServiceBuilder description(std::string description) &&;
  // Appends to the "requires" dependencies; duplicates stay.
  ServiceBuilder requires_service(std::string service) &&;
  // Appends to the "after" dependencies; duplicates stay.
  ServiceBuilder after(std::string service) &&;
  ServiceBuilder critical(bool critical) &&;
  ServiceBuilder service_class(std::string service_class) &&;
  ServiceBuilder status(std::string status) &&;
  ServiceBuilder context_name(std::string context_name) &&;
  // Appends the action's name to "actions" and its spec to the result; duplicates stay.
  ServiceBuilder action(ActionBuilder action) &&;

  // Checks nothing: empty or duplicate names pass through to the supervisor unchanged.
  ServiceBuildResult build() &&;

 private:
  std::string context_name_ = "core";
  std::string name_;
  std::string description_;
  std::string status_ = "start";
  std::string class_ = "user";
  std::vector<std::string> action_names_;
  std::vector<ActionSpec> action_specs_;
  std::vector<std::string> requires_;
  std::vector<std::string> after_;
  bool critical_ = false;
};

}  // namespace kwel::proc_sdk
