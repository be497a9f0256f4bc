// The supervisor's records: the service and action definitions we hand it, and the params and
// results of each of its methods. Each record lists its JSON keys once, in wire order; an
// std::optional member is an optional key, anything else is always written (or required when
// read).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kwel/openrpc/json_record.hpp"

namespace kwel::proc_sdk {

namespace json = kwel::openrpc::json;

// ---- definitions ---------------------------------------------------------------------------

struct AiConfig {
  // Unset members leave their keys out, so a config with just model filled in carries one key; a
  // zero would be a real value and would be sent.
  std::optional<std::int64_t> max_tokens;
  std::optional<std::string> model;
  std::optional<std::string> system_prompt;
  std::optional<double> temperature;
};
// The macro describes just the members it is given. A member added to the struct but not to this
// list still compiles, yet code that walks the description never sees it, so change both together.
BOOST_DESCRIBE_STRUCT(AiConfig, (), (max_tokens, model, system_prompt, temperature))

// One dependency of an action on another action.
struct ActionDep {
  // A plain string, so the key is written even when the text is empty, while dep_type vanishes
  // when unset.
  std::string action;
  std::optional<std::string> dep_type;
};
BOOST_DESCRIBE_STRUCT(ActionDep, (), (action, dep_type))

struct HealthCheckPolicy {
  std::optional<std::int64_t> interval_ms;
  std::optional<std::int64_t> retries;
  std::optional<std::int64_t> start_period_ms;
  std::optional<std::int64_t> timeout_ms;
};
BOOST_DESCRIBE_STRUCT(HealthCheckPolicy, (), (interval_ms, retries, start_period_ms, timeout_ms))

struct HealthCheck {
  std::optional<std::string> action;
  // An unset policy and a present policy with nothing filled in are two different values: the
  // first drops the key, the second still writes it.
  std::optional<HealthCheckPolicy> health_check_policy;
  std::optional<std::string> http_url;
  std::optional<std::string> openrpc_http_url;
  std::optional<std::string> openrpc_socket;
  std::optional<std::int64_t> tcp_port;
};
BOOST_DESCRIBE_STRUCT(HealthCheck, (),
                      (action, health_check_policy, http_url, openrpc_http_url, openrpc_socket,
                       tcp_port))

// What the supervisor kills before starting the action.
struct KillOther {
  std::optional<std::string> action;
  // The optional around a list keeps "no key" apart from "empty list". Nothing in the record turns
  // one into the other, so code that fills it by hand has to choose.
  std::optional<std::vector<std::int64_t>> port;
  std::optional<std::vector<std::string>> process_filters;
  std::optional<std::vector<std::string>> socket;
};
BOOST_DESCRIBE_STRUCT(KillOther, (), (action, port, process_filters, socket))

struct RetryPolicy {
  std::optional<bool> backoff;
  std::optional<std::int64_t> delay_ms;
  std::optional<std::int64_t> max_attempts;
  std::optional<std::int64_t> max_delay_ms;
  std::optional<std::int64_t> stability_period_ms;
  std::optional<std::int64_t> start_timeout_ms;
};
BOOST_DESCRIBE_STRUCT(RetryPolicy, (),
                      (backoff, delay_ms, max_attempts, max_delay_ms, stability_period_ms,
                       start_timeout_ms))

struct SchedulePolicy {
  std::optional<std::string> cron;
  std::optional<std::int64_t> end_time;
  std::optional<std::int64_t> interval_ms;
  std::optional<std::int64_t> nr_of_instances;
  std::optional<std::int64_t> start_time;
};
BOOST_DESCRIBE_STRUCT(SchedulePolicy, (),
                      (cron, end_time, interval_ms, nr_of_instances, start_time))

// One thing the supervisor runs for a service.
struct ActionSpec {
  std::optional<AiConfig> ai_config;
  std::optional<std::vector<ActionDep>> depends_on;
  std::optional<std::string> description;
  std::optional<std::string> dir;
  // The map holds one value per key and walks its keys in sorted order, so the order in which
  // variables were added is lost.
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::vector<HealthCheck>> health_checks;
  std::optional<std::string> input_schema;
  std::optional<std::string> interpreter;
  std::optional<bool> is_process;
  std::optional<KillOther> kill_other;
  std::optional<std::int64_t> log_level_max;
  // ServiceSpec::actions refers to an action by this text, so the two must match exactly. Together
  // with script it is one of the two keys that are written for any action.
  std::string name;
  std::optional<RetryPolicy> retry_policy;
  std::optional<SchedulePolicy> schedule_policy;
  std::string script;
  std::optional<std::string> stop_signal;
  std::optional<std::int64_t> stop_timeout_ms;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> timeout_ms;
  std::optional<bool> tty;
};
BOOST_DESCRIBE_STRUCT(ActionSpec, (),
                      (ai_config, depends_on, description, dir, env, health_checks, input_schema,
                       interpreter, is_process, kill_other, log_level_max, name, retry_policy,
                       schedule_policy, script, stop_signal, stop_timeout_ms, tags, timeout_ms,
                       tty))

// A service's relations to other services, each a list of service names.
struct DependencyDef {
  std::optional<std::vector<std::string>> after;
  std::optional<std::vector<std::string>> conflicts;
  // The trailing underscore is there because requires is a keyword since C++20 and cannot name a
  // member.
  std::optional<std::vector<std::string>> requires_;
  std::optional<std::vector<std::string>> wants;
};
BOOST_DESCRIBE_STRUCT(DependencyDef, (), (after, conflicts, requires_, wants))
constexpr auto record_keys(std::type_identity<DependencyDef>) {
  // Without this mapping the key would be spelled requires_ like the member. The other three
  // members already carry their key's name and need no entry. The type_identity parameter selects
  // the overload by type alone, with no DependencyDef object at hand.
  return std::tuple{json::field("requires", &DependencyDef::requires_)};
}

// A service names its actions but does not contain them: the full ActionSpec records travel
// separately, one ActionSetInput each.
struct ServiceSpec {
  std::optional<std::vector<std::string>> actions;
  std::optional<std::string> service_class;  // the "class" key
  std::optional<bool> critical;
  std::optional<DependencyDef> dependencies;
  std::optional<std::string> description;
  std::string name;
  std::optional<std::string> status;
};
// The order follows the wire keys and not the member names: service_class stands between actions
// and critical because its key is "class".
BOOST_DESCRIBE_STRUCT(ServiceSpec, (),
                      (actions, service_class, critical, dependencies, description, name, status))
constexpr auto record_keys(std::type_identity<ServiceSpec>) {
  // class is a keyword too, so the member has a longer name and this entry restores the key.
  // Renaming the member means changing the struct, the description above and this pointer
  // together.
  return std::tuple{json::field("class", &ServiceSpec::service_class)};
}

// Unlike the optional context in the method params, context_name is a plain string, so it is
// written even when empty.
struct ServiceConfig {
  std::string context_name;
  ServiceSpec service;
};
BOOST_DESCRIBE_STRUCT(ServiceConfig, (), (context_name, service))

// ---- method params -------------------------------------------------------------------------

struct ServiceStatusInput {
  std::string name;
  std::optional<std::string> context;
};
// The params put the required key first and the optional ones after it, where the definitions
// above are alphabetical. The order is the wire order, so it should not be sorted to match.
BOOST_DESCRIBE_STRUCT(ServiceStatusInput, (), (name, context))

struct ServiceRestartInput {
  std::string name;
  std::optional<std::string> context;
};
BOOST_DESCRIBE_STRUCT(ServiceRestartInput, (), (name, context))

struct ServiceStopInput {
  std::string name;
  std::optional<std::string> context;
  // Three cases are possible: true, false and no key at all. The factory's stop leaves it unset.
  std::optional<bool> remove_jobs;
};
BOOST_DESCRIBE_STRUCT(ServiceStopInput, (), (name, context, remove_jobs))

struct SecretGetInput {
  std::string key;
  std::optional<std::string> context;
};
BOOST_DESCRIBE_STRUCT(SecretGetInput, (), (key, context))

struct ActionSetInput {
  // The whole definition nests under "spec", with the context beside it and not inside it.
  ActionSpec spec;
  std::optional<std::string> context;
};
BOOST_DESCRIBE_STRUCT(ActionSetInput, (), (spec, context))

struct ServiceSetInput {
  ServiceConfig config;
};
BOOST_DESCRIBE_STRUCT(ServiceSetInput, (), (config))

// ---- method results ------------------------------------------------------------------------

struct ActionSetOutput {
  // Starts as false so that a record not yet filled from a reply does not claim success; the same
  // holds for the other results with this flag.
  bool ok = false;
};
BOOST_DESCRIBE_STRUCT(ActionSetOutput, (), (ok))

struct ServiceSetOutput {
  bool ok = false;
};
BOOST_DESCRIBE_STRUCT(ServiceSetOutput, (), (ok))

struct ServiceStopOutput {
  std::int64_t cancelled = 0;
  bool ok = false;
};
BOOST_DESCRIBE_STRUCT(ServiceStopOutput, (), (cancelled, ok))

struct ServiceRestartOutput {
  std::int64_t job_id = 0;
  bool ok = false;
};
BOOST_DESCRIBE_STRUCT(ServiceRestartOutput, (), (job_id, ok))

struct ServiceStatusOutput {
  // Since every member is optional, a status reply that lacks some or all of these keys can still
  // be read. Callers must therefore check before dereferencing: the factory treats a missing state
  // as one it does not know and prints a missing pid as "None".
  std::optional<std::int64_t> current_run_id;
  std::optional<std::string> name;
  std::optional<std::int64_t> pid;
  std::optional<std::int64_t> restarts;
  // As the supervisor spells it; the facade gives meaning to a few spellings.
  std::optional<std::string> state;
};
BOOST_DESCRIBE_STRUCT(ServiceStatusOutput, (), (current_run_id, name, pid, restarts, state))

struct SecretGetOutput {
  // The context, key and value are required in a reply; the description, tags and the two times
  // may be missing.
  std::string context_name;
  std::optional<std::int64_t> created_at;
  std::optional<std::string> description;
  std::string key;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> updated_at;
  std::string value;  // the secret itself: never print or log it
};
BOOST_DESCRIBE_STRUCT(SecretGetOutput, (),
                      (context_name, created_at, description, key, tags, updated_at, value))

}  // namespace kwel::proc_sdk
