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
  std::optional<std::int64_t> max_tokens;
  std::optional<std::string> model;
  std::optional<std::string> system_prompt;
  std::optional<double> temperature;
};
constexpr auto record_fields(std::type_identity<AiConfig>) {
  return std::tuple{json::field("max_tokens", &AiConfig::max_tokens),
                    json::field("model", &AiConfig::model),
                    json::field("system_prompt", &AiConfig::system_prompt),
                    json::field("temperature", &AiConfig::temperature)};
}

// One dependency of an action on another action.
struct ActionDep {
  std::string action;
  std::optional<std::string> dep_type;
};
constexpr auto record_fields(std::type_identity<ActionDep>) {
  return std::tuple{json::field("action", &ActionDep::action),
                    json::field("dep_type", &ActionDep::dep_type)};
}

struct HealthCheckPolicy {
  std::optional<std::int64_t> interval_ms;
  std::optional<std::int64_t> retries;
  std::optional<std::int64_t> start_period_ms;
  std::optional<std::int64_t> timeout_ms;
};
constexpr auto record_fields(std::type_identity<HealthCheckPolicy>) {
  return std::tuple{json::field("interval_ms", &HealthCheckPolicy::interval_ms),
                    json::field("retries", &HealthCheckPolicy::retries),
                    json::field("start_period_ms", &HealthCheckPolicy::start_period_ms),
                    json::field("timeout_ms", &HealthCheckPolicy::timeout_ms)};
}

struct HealthCheck {
  std::optional<std::string> action;
  std::optional<HealthCheckPolicy> health_check_policy;
  std::optional<std::string> http_url;
  std::optional<std::string> openrpc_http_url;
  std::optional<std::string> openrpc_socket;
  std::optional<std::int64_t> tcp_port;
};
constexpr auto record_fields(std::type_identity<HealthCheck>) {
  return std::tuple{json::field("action", &HealthCheck::action),
                    json::field("health_check_policy", &HealthCheck::health_check_policy),
                    json::field("http_url", &HealthCheck::http_url),
                    json::field("openrpc_http_url", &HealthCheck::openrpc_http_url),
                    json::field("openrpc_socket", &HealthCheck::openrpc_socket),
                    json::field("tcp_port", &HealthCheck::tcp_port)};
}

// What the supervisor kills before starting the action.
struct KillOther {
  std::optional<std::string> action;
  std::optional<std::vector<std::int64_t>> port;
  std::optional<std::vector<std::string>> process_filters;
  std::optional<std::vector<std::string>> socket;
};
constexpr auto record_fields(std::type_identity<KillOther>) {
  return std::tuple{json::field("action", &KillOther::action),
                    json::field("port", &KillOther::port),
                    json::field("process_filters", &KillOther::process_filters),
                    json::field("socket", &KillOther::socket)};
}

struct RetryPolicy {
  std::optional<bool> backoff;
  std::optional<std::int64_t> delay_ms;
  std::optional<std::int64_t> max_attempts;
  std::optional<std::int64_t> max_delay_ms;
  std::optional<std::int64_t> stability_period_ms;
  std::optional<std::int64_t> start_timeout_ms;
};
constexpr auto record_fields(std::type_identity<RetryPolicy>) {
  return std::tuple{json::field("backoff", &RetryPolicy::backoff),
                    json::field("delay_ms", &RetryPolicy::delay_ms),
                    json::field("max_attempts", &RetryPolicy::max_attempts),
                    json::field("max_delay_ms", &RetryPolicy::max_delay_ms),
                    json::field("stability_period_ms", &RetryPolicy::stability_period_ms),
                    json::field("start_timeout_ms", &RetryPolicy::start_timeout_ms)};
}

struct SchedulePolicy {
  std::optional<std::string> cron;
  std::optional<std::int64_t> end_time;
  std::optional<std::int64_t> interval_ms;
  std::optional<std::int64_t> nr_of_instances;
  std::optional<std::int64_t> start_time;
};
constexpr auto record_fields(std::type_identity<SchedulePolicy>) {
  return std::tuple{json::field("cron", &SchedulePolicy::cron),
                    json::field("end_time", &SchedulePolicy::end_time),
                    json::field("interval_ms", &SchedulePolicy::interval_ms),
                    json::field("nr_of_instances", &SchedulePolicy::nr_of_instances),
                    json::field("start_time", &SchedulePolicy::start_time)};
}

// One thing the supervisor runs for a service.
struct ActionSpec {
  std::optional<AiConfig> ai_config;
  std::optional<std::vector<ActionDep>> depends_on;
  std::optional<std::string> description;
  std::optional<std::string> dir;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::vector<HealthCheck>> health_checks;
  std::optional<std::string> input_schema;
  std::optional<std::string> interpreter;
  std::optional<bool> is_process;
  std::optional<KillOther> kill_other;
  std::optional<std::int64_t> log_level_max;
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
constexpr auto record_fields(std::type_identity<ActionSpec>) {
  using A = ActionSpec;
  return std::tuple{json::field("ai_config", &A::ai_config),
                    json::field("depends_on", &A::depends_on),
                    json::field("description", &A::description),
                    json::field("dir", &A::dir),
                    json::field("env", &A::env),
                    json::field("health_checks", &A::health_checks),
                    json::field("input_schema", &A::input_schema),
                    json::field("interpreter", &A::interpreter),
                    json::field("is_process", &A::is_process),
                    json::field("kill_other", &A::kill_other),
                    json::field("log_level_max", &A::log_level_max),
                    json::field("name", &A::name),
                    json::field("retry_policy", &A::retry_policy),
                    json::field("schedule_policy", &A::schedule_policy),
                    json::field("script", &A::script),
                    json::field("stop_signal", &A::stop_signal),
                    json::field("stop_timeout_ms", &A::stop_timeout_ms),
                    json::field("tags", &A::tags),
                    json::field("timeout_ms", &A::timeout_ms),
                    json::field("tty", &A::tty)};
}

// A service's relations to other services, each a list of service names.
struct DependencyDef {
  std::optional<std::vector<std::string>> after;
  std::optional<std::vector<std::string>> conflicts;
  std::optional<std::vector<std::string>> requires_;
  std::optional<std::vector<std::string>> wants;
};
constexpr auto record_fields(std::type_identity<DependencyDef>) {
  return std::tuple{json::field("after", &DependencyDef::after),
                    json::field("conflicts", &DependencyDef::conflicts),
                    json::field("requires", &DependencyDef::requires_),
                    json::field("wants", &DependencyDef::wants)};
}

struct ServiceSpec {
  std::optional<std::vector<std::string>> actions;
  std::optional<std::string> service_class;  // the "class" key
  std::optional<bool> critical;
  std::optional<DependencyDef> dependencies;
  std::optional<std::string> description;
  std::string name;
  std::optional<std::string> status;
};
constexpr auto record_fields(std::type_identity<ServiceSpec>) {
  return std::tuple{json::field("actions", &ServiceSpec::actions),
                    json::field("class", &ServiceSpec::service_class),
                    json::field("critical", &ServiceSpec::critical),
                    json::field("dependencies", &ServiceSpec::dependencies),
                    json::field("description", &ServiceSpec::description),
                    json::field("name", &ServiceSpec::name),
                    json::field("status", &ServiceSpec::status)};
}

struct ServiceConfig {
  std::string context_name;
  ServiceSpec service;
};
constexpr auto record_fields(std::type_identity<ServiceConfig>) {
  return std::tuple{json::field("context_name", &ServiceConfig::context_name),
                    json::field("service", &ServiceConfig::service)};
}

// ---- method params -------------------------------------------------------------------------

struct ServiceStatusInput {
  std::string name;
  std::optional<std::string> context;
};
constexpr auto record_fields(std::type_identity<ServiceStatusInput>) {
  return std::tuple{json::field("name", &ServiceStatusInput::name),
                    json::field("context", &ServiceStatusInput::context)};
}

struct ServiceRestartInput {
  std::string name;
  std::optional<std::string> context;
};
constexpr auto record_fields(std::type_identity<ServiceRestartInput>) {
  return std::tuple{json::field("name", &ServiceRestartInput::name),
                    json::field("context", &ServiceRestartInput::context)};
}

struct ServiceStopInput {
  std::string name;
  std::optional<std::string> context;
  std::optional<bool> remove_jobs;
};
constexpr auto record_fields(std::type_identity<ServiceStopInput>) {
  return std::tuple{json::field("name", &ServiceStopInput::name),
                    json::field("context", &ServiceStopInput::context),
                    json::field("remove_jobs", &ServiceStopInput::remove_jobs)};
}

struct SecretGetInput {
  std::string key;
  std::optional<std::string> context;
};
constexpr auto record_fields(std::type_identity<SecretGetInput>) {
  return std::tuple{json::field("key", &SecretGetInput::key),
                    json::field("context", &SecretGetInput::context)};
}

struct ActionSetInput {
  ActionSpec spec;
  std::optional<std::string> context;
};
constexpr auto record_fields(std::type_identity<ActionSetInput>) {
  return std::tuple{json::field("spec", &ActionSetInput::spec),
                    json::field("context", &ActionSetInput::context)};
}

struct ServiceSetInput {
  ServiceConfig config;
};
constexpr auto record_fields(std::type_identity<ServiceSetInput>) {
  return std::tuple{json::field("config", &ServiceSetInput::config)};
}

// ---- method results ------------------------------------------------------------------------

struct ActionSetOutput {
  bool ok = false;
};
constexpr auto record_fields(std::type_identity<ActionSetOutput>) {
  return std::tuple{json::field("ok", &ActionSetOutput::ok)};
}

struct ServiceSetOutput {
  bool ok = false;
};
constexpr auto record_fields(std::type_identity<ServiceSetOutput>) {
  return std::tuple{json::field("ok", &ServiceSetOutput::ok)};
}

struct ServiceStopOutput {
  std::int64_t cancelled = 0;
  bool ok = false;
};
constexpr auto record_fields(std::type_identity<ServiceStopOutput>) {
  return std::tuple{json::field("cancelled", &ServiceStopOutput::cancelled),
                    json::field("ok", &ServiceStopOutput::ok)};
}

struct ServiceRestartOutput {
  std::int64_t job_id = 0;
  bool ok = false;
};
constexpr auto record_fields(std::type_identity<ServiceRestartOutput>) {
  return std::tuple{json::field("job_id", &ServiceRestartOutput::job_id),
                    json::field("ok", &ServiceRestartOutput::ok)};
}

struct ServiceStatusOutput {
  std::optional<std::int64_t> current_run_id;
  std::optional<std::string> name;
  std::optional<std::int64_t> pid;
  std::optional<std::int64_t> restarts;
  // As the supervisor spells it; the facade gives meaning to a few spellings.
  std::optional<std::string> state;
};
constexpr auto record_fields(std::type_identity<ServiceStatusOutput>) {
  return std::tuple{json::field("current_run_id", &ServiceStatusOutput::current_run_id),
                    json::field("name", &ServiceStatusOutput::name),
                    json::field("pid", &ServiceStatusOutput::pid),
                    json::field("restarts", &ServiceStatusOutput::restarts),
                    json::field("state", &ServiceStatusOutput::state)};
}

struct SecretGetOutput {
  std::string context_name;
  std::optional<std::int64_t> created_at;
  std::optional<std::string> description;
  std::string key;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> updated_at;
  std::string value;  // the secret itself: never print or log it
};
constexpr auto record_fields(std::type_identity<SecretGetOutput>) {
  return std::tuple{json::field("context_name", &SecretGetOutput::context_name),
                    json::field("created_at", &SecretGetOutput::created_at),
                    json::field("description", &SecretGetOutput::description),
                    json::field("key", &SecretGetOutput::key),
                    json::field("tags", &SecretGetOutput::tags),
                    json::field("updated_at", &SecretGetOutput::updated_at),
                    json::field("value", &SecretGetOutput::value)};
}

}  // namespace kwel::proc_sdk
