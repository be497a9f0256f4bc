/*
 * Checks how the SDK's records turn into JSON text and back, comparing whole strings so that key
 * order, left-out keys and spacing all count. Two tables drive it: each write case builds a record
 * and runs it through `written`, while each read case parses a reply, reads it into a record and
 * writes that record out again through the same `written`. A reading expectation therefore rests
 * on the writing rules too, and a change in how records are written can fail both suites.
 */
#include "kwel/proc_sdk/records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kwel::proc_sdk {
namespace {

// A failed write comes back as text with its error, so it shows up as an ordinary mismatch against
// the expected JSON instead of ending the test.
template <class R>
std::string written(const R& record) {
  auto text = json::to_json(record);
  return text ? *text : "unwritable: " + text.error();
}

// The smallest action the cases use. Name and script are the two keys it writes, so whatever else
// appears in an expected text comes from what the case itself sets.
ActionSpec named(std::string name = "a", std::string script = "s") {
  ActionSpec spec;
  spec.name = std::move(name);
  spec.script = std::move(script);
  return spec;
}

// Each case builds a different record type. Hiding that behind a callable that returns a string
// lets one table hold them all.
struct WriteCase {
  const char* label;
  std::function<std::string()> write;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `WriteCase`. Without it, a failing case would be printed as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.label;
}

class RecordWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RecordWriting, WritesTheWholeText) {
  EXPECT_EQ(GetParam().write(), GetParam().expected);
}

// The lambda at the end turns each label into part of the test name, so labels must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordWriting,
    ::testing::Values(
        WriteCase{"action_with_only_its_name_and_script", [] { return written(named()); },
                  R"({"name":"a","script":"s"})"},
        WriteCase{"present_but_empty_nested_record",
                  [] {
                    auto spec = named();
                    // `emplace()` makes the optional present with nothing set inside it. That is
                    // written as `"ai_config":{}`, whereas an absent one leaves the key out, as in
                    // the case above.
                    spec.ai_config.emplace();
                    return written(spec);
                  },
                  R"({"ai_config":{},"name":"a","script":"s"})"},
        WriteCase{"present_but_empty_env",
                  [] {
                    auto spec = named();
                    // The same distinction for a map: present but empty gives `{}`, not a missing
                    // key.
                    spec.env.emplace();
                    return written(spec);
                  },
                  R"({"env":{},"name":"a","script":"s"})"},
        WriteCase{"every_action_key_in_order",
                  [] {
                    // Keys come out alphabetically at every level, whatever order the fields are
                    // set in.
                    ActionSpec spec = named("worker", "/bin/worker");
                    // Positional initialisation, so the order of the struct's fields matters: 4096
                    // lands in `max_tokens` and 0.5 in `temperature`.
                    spec.ai_config = AiConfig{4096, "gpt", "be brief", 0.5};
                    // The second dependency has no type, so it is written as `{"action":"cache"}`
                    // with no `dep_type` key.
                    spec.depends_on = {{"db", "requires"}, {"cache", std::nullopt}};
                    spec.description = "d";
                    spec.dir = "/srv";
                    // B is given before A on purpose; the text has A first.
                    spec.env = {{"B", "2"}, {"A", "1"}};
                    // The policy numbers all differ, so two swapped fields would change the text:
                    // 1 is `interval_ms`, 2 `retries`, 3 `start_period_ms` and 4 `timeout_ms`.
                    spec.health_checks = {HealthCheck{"worker", HealthCheckPolicy{1, 2, 3, 4},
                                                      "http://h/", "http://h/rpc", "/s.sock", 80}};
                    // A string that happens to hold JSON. It is written in quotes as `"{}"`, not
                    // as a nested object.
                    spec.input_schema = "{}";
                    spec.interpreter = "exec";
                    // A false that is present is still written; only an absent value drops its
                    // key.
                    spec.is_process = false;
                    spec.kill_other = KillOther{"old", std::vector<std::int64_t>{-1, 8080},
                                                std::vector<std::string>{"worker"},
                                                std::vector<std::string>{"/k.sock"}};
                    spec.log_level_max = -2;
                    spec.retry_policy = RetryPolicy{true, 1, 2, 3, 4, 5};
                    // The numbers run downwards from 9, which ties each to its key: `end_time` 9,
                    // `interval_ms` 8, `nr_of_instances` 7, `start_time` 6.
                    spec.schedule_policy = SchedulePolicy{"* * * * *", 9, 8, 7, 6};
                    spec.stop_signal = "SIGINT";
                    spec.stop_timeout_ms = 100;
                    spec.tags = std::vector<std::string>{"x", "y"};
                    spec.timeout_ms = 200;
                    spec.tty = true;
                    return written(spec);
                  },
                  R"({"ai_config":{"max_tokens":4096,"model":"gpt","system_prompt":"be brief",)"
                  R"("temperature":0.5},"depends_on":[{"action":"db","dep_type":"requires"},)"
                  R"({"action":"cache"}],"description":"d","dir":"/srv","env":{"A":"1","B":"2"},)"
                  R"("health_checks":[{"action":"worker","health_check_policy":{"interval_ms":1,)"
                  R"("retries":2,"start_period_ms":3,"timeout_ms":4},"http_url":"http://h/",)"
                  R"("openrpc_http_url":"http://h/rpc","openrpc_socket":"/s.sock","tcp_port":80}],)"
                  R"("input_schema":"{}","interpreter":"exec","is_process":false,)"
                  R"("kill_other":{"action":"old","port":[-1,8080],"process_filters":["worker"],)"
                  R"("socket":["/k.sock"]},"log_level_max":-2,"name":"worker","retry_policy":)"
                  R"({"backoff":true,"delay_ms":1,"max_attempts":2,"max_delay_ms":3,)"
                  R"("stability_period_ms":4,"start_timeout_ms":5},"schedule_policy":{"cron":)"
                  R"("* * * * *","end_time":9,"interval_ms":8,"nr_of_instances":7,"start_time":6},)"
                  R"("script":"/bin/worker","stop_signal":"SIGINT","stop_timeout_ms":100,)"
                  R"("tags":["x","y"],"timeout_ms":200,"tty":true})"},
        WriteCase{"temperature_that_is_not_finite_is_null",
                  [] {
                    // JSON has no literal for NaN or infinity. The value is present, so the key
                    // stays and carries null. The two texts are joined without a separator, which
                    // is why the expected string holds two objects back to back.
                    return written(AiConfig{std::nullopt, std::nullopt, std::nullopt,
                                            std::numeric_limits<double>::quiet_NaN()}) +
                           written(AiConfig{std::nullopt, std::nullopt, std::nullopt,
                                            -std::numeric_limits<double>::infinity()});
                  },
                  R"({"temperature":null}{"temperature":null})"},
        WriteCase{
            "every_service_key_in_order",
            [] {
              ServiceSpec spec;
              spec.actions = std::vector<std::string>{"a", "b"};
              // Written under the key `class`, which is a C++ keyword and cannot be a field name.
              spec.service_class = "user";
              spec.critical = true;
              // Positional again: after, conflicts, requires, wants.
              spec.dependencies = DependencyDef{
                  std::vector<std::string>{"net"}, std::vector<std::string>{"old"},
                  std::vector<std::string>{"kwel_db"}, std::vector<std::string>{"cache"}};
              spec.description = "AI Broker — routing";
              spec.name = "svc";
              spec.status = "start";
              return written(ServiceConfig{"core", spec});
            },
            R"({"context_name":"core","service":{"actions":["a","b"],"class":"user",)"
            R"("critical":true,"dependencies":{"after":["net"],"conflicts":["old"],)"
            R"("requires":["kwel_db"],"wants":["cache"]},"description":"AI Broker — routing",)"
            R"("name":"svc","status":"start"}})"},
        WriteCase{"config_with_empty_context_keeps_both_keys",
                  [] {
                    // `context_name` and the service's `name` are written even when empty, unlike
                    // the optional fields around them, which vanish.
                    ServiceConfig config;
                    config.service.name = "svc";
                    return written(config);
                  },
                  R"({"context_name":"","service":{"name":"svc"}})"},
        WriteCase{
            "params_leave_absent_keys_out",
            [] {
              // Four parameter records in one string. Optional parameters that are absent leave no
              // key behind, not even a null.
              return written(ServiceStatusInput{"svc", std::nullopt}) +
                     written(ServiceRestartInput{"svc", std::nullopt}) +
                     written(ServiceStopInput{"svc", std::nullopt, std::nullopt}) +
                     written(ActionSetInput{named(), std::nullopt});
            },
            R"({"name":"svc"}{"name":"svc"}{"name":"svc"}{"spec":{"name":"a","script":"s"}})"},
        WriteCase{"params_with_every_key",
                  [] {
                    // Parameters keep an order of their own, not the alphabetical one: `name`
                    // comes before `context`, and `spec` before `context`. The false in
                    // `remove_jobs` is written because it is present.
                    return written(ServiceStopInput{"svc", "core", false}) +
                           written(SecretGetInput{"K", "core"}) +
                           written(ActionSetInput{named(), "core"}) +
                           written(ServiceSetInput{ServiceConfig{"core", ServiceSpec{}}});
                  },
                  R"({"name":"svc","context":"core","remove_jobs":false})"
                  R"({"key":"K","context":"core"})"
                  R"({"spec":{"name":"a","script":"s"},"context":"core"})"
                  R"({"config":{"context_name":"core","service":{"name":""}}})"}),
    [](const auto& c) { return std::string(c.param.label); });

// ---- reading ---------------------------------------------------------------------------

template <class R>
std::string read(std::string_view text) {
  // The replies in the table are all valid JSON, so "unreadable" there comes from the rules for
  // reading a record, not from a syntax error.
  auto record = json::from_value<R>(json::Value::parse(text));
  if (!record) return "unreadable";
  return written(*record);  // what was read, in the record's own key order
}

// `read<R>` has the same signature for every record type, so a plain function pointer is enough to
// choose the type for a case.
struct ReadCase {
  const char* label;
  std::string (*read)(std::string_view);
  std::string reply;
  std::string expected;  // the record written back, or "unreadable"
};
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.label;
}

class RecordReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReading, ReadsByKey) {
  EXPECT_EQ(GetParam().read(GetParam().reply), GetParam().expected);
}

// Unknown keys are ignored and key order in a reply does not matter. Null counts as absent for an
// optional key such as `state`, but makes the record unreadable for a required one such as
// `job_id`. A fractional number is refused for an integer, not rounded. An array is read by
// position in the record's key order: `[null,"svc",7,null,"running"]` fills `name`, `pid` and
// `state`, leaving `current_run_id` and `restarts` absent.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordReading,
    ::testing::Values(
        ReadCase{"status_with_state_and_pid", read<ServiceStatusOutput>,
                 R"({"state":"running","pid":42})", R"({"pid":42,"state":"running"})"},
        ReadCase{"status_with_every_key", read<ServiceStatusOutput>,
                 R"({"state":"ok","restarts":1,"pid":2,"name":"svc","current_run_id":3,"x":0})",
                 R"({"current_run_id":3,"name":"svc","pid":2,"restarts":1,"state":"ok"})"},
        ReadCase{"status_with_null_state", read<ServiceStatusOutput>, R"({"state":null})", "{}"},
        ReadCase{"status_with_fractional_pid", read<ServiceStatusOutput>, R"({"pid":1.5})",
                 "unreadable"},
        ReadCase{"status_as_an_array", read<ServiceStatusOutput>,
                 R"([null,"svc",7,null,"running"])", R"({"name":"svc","pid":7,"state":"running"})"},
        ReadCase{"stop_without_cancelled", read<ServiceStopOutput>, R"({"ok":true})", "unreadable"},
        ReadCase{"stop", read<ServiceStopOutput>, R"({"ok":true,"cancelled":2})",
                 R"({"cancelled":2,"ok":true})"},
        ReadCase{"restart_with_null_job_id", read<ServiceRestartOutput>,
                 R"({"job_id":null,"ok":true})", "unreadable"},
        ReadCase{"restart", read<ServiceRestartOutput>, R"({"job_id":-1,"ok":false})",
                 R"({"job_id":-1,"ok":false})"},
        ReadCase{"action_set_with_further_keys", read<ActionSetOutput>,
                 R"({"ok":true,"id":"x","spec":{}})", R"({"ok":true})"},
        ReadCase{"service_set_without_ok", read<ServiceSetOutput>, R"({})", "unreadable"},
        ReadCase{"secret_without_value", read<SecretGetOutput>,
                 R"({"context_name":"core","key":"K"})", "unreadable"},
        ReadCase{"secret_with_null_tags", read<SecretGetOutput>,
                 R"({"context_name":"core","key":"K","value":"v","tags":null})",
                 R"({"context_name":"core","key":"K","value":"v"})"},
        ReadCase{"secret_with_every_key", read<SecretGetOutput>,
                 R"({"value":"v","updated_at":2,"tags":["t"],"key":"K","description":"d",)"
                 R"("created_at":1,"context_name":"core"})",
                 R"({"context_name":"core","created_at":1,"description":"d","key":"K",)"
                 R"("tags":["t"],"updated_at":2,"value":"v"})"}),
    [](const auto& c) { return std::string(c.param.label); });

}  // namespace
}  // namespace kwel::proc_sdk
