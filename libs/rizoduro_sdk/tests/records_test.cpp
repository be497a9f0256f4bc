/*
 * Pins down how the SDK's records convert between JSON and C++, in both directions and without a
 * connection. Replies go through a table of cases: each result text is wrapped in an envelope,
 * read as a record and written back, so the text that returns shows which fields were present and
 * how their values were taken. Requests go the other way: a second table fills the chat request
 * and compares the exact text written, key order included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "kwel/openrpc/envelope.hpp"
#include "kwel/rizoduro_sdk/chat_records.hpp"
#include "kwel/rizoduro_sdk/status_records.hpp"

namespace kwel::rizoduro_sdk {
namespace {

// Reads `result` as the "result" of a reply into the record T and writes the record back:
// a field read as absent disappears, one read as present comes back as it was read.
// A result kept as its text first, as --json keeps it, reads the same later, and checks as
// readable exactly when it reads, with the same error.
template <class T>
std::string reread(std::string_view result) {
  // The envelope is joined as text rather than built from a parsed value, so repeated keys and the
  // spelling of numbers reach the reader untouched. For {} it is
  // {"jsonrpc":"2.0","result":{},"id":1}.
  const auto reply = R"({"jsonrpc":"2.0","result":)" + std::string(result) + R"(,"id":1})";
  // Serves both ways of reading; a failure turns into text, so two errors compare equal exactly
  // when their displays match.
  const auto shown = [](const auto& record) {
    return record ? json::to_json(*record).value() : "error: " + record.error().display();
  };
  const auto record = openrpc::parse_rpc_response<T>(reply);
  // The same reply again, this time keeping the result as text with its fields unread, so a wrong
  // type inside it does not fail here.
  const auto raw = openrpc::parse_rpc_response<json::RawValue>(reply);
  // value() throws when the envelope itself is refused, which ends the test here and keeps the
  // dereference of raw below valid.
  EXPECT_EQ(shown(openrpc::read_rpc_result<T>(raw.value())), shown(record)) << result;
  const auto checked = openrpc::check_rpc_result<T>(*raw);
  // Success is written as an empty string on both sides, so one comparison covers whether the
  // result is readable and, if not, why.
  EXPECT_EQ(checked ? "" : checked.error().display(), record ? "" : record.error().display())
      << result;
  return shown(record);
}

// What reread gives for a result that does not read as its record, `why` being where and how.
std::string unreadable(std::string_view why) {
  // Only the tail varies between cases: a path such as models[0].capabilities[1] and the mismatch,
  // or the mismatch alone when the result itself has the wrong shape.
  return "error: Deserialization error: Failed to deserialize result: " + std::string(why);
}

struct ReadCase {
  std::string_view name;
  // An instance of reread, so that rows for different record types can share one table.
  std::string (*read)(std::string_view);
  std::string_view reply;
  std::string expected;
};

// Keys left out and keys set to null both read as absent, but null inside a list of strings is an
// error: capabilities ["a",null] fails at index 1. An array can stand for a record, its elements
// taken in described order and its length matching exactly: in the chat row, index 1 is content
// and index 10, the last of eleven, is x_rizoduro. Integers stop at 9223372036854775807, one more
// is out of range, and 2.0 is refused although whole; a real field does take 3 and writes 3.0.
const ReadCase read_cases[] = {
    {"health empty object", reread<HealthOutput>, R"({})", R"({})"},
    {"health unknown keys ignored", reread<HealthOutput>, R"({"status":"ok","uptime":3,"x":{}})",
     R"({"status":"ok"})"},
    {"health repeated key keeps the later value", reread<HealthOutput>,
     R"({"status":"a","status":"b"})", R"({"status":"b"})"},
    {"health status of the wrong type", reread<HealthOutput>, R"({"status":5})",
     unreadable("status: expected a string, found an integer")},
    {"health array form", reread<HealthOutput>, R"(["ok"])", R"({"status":"ok"})"},
    {"health array form of the wrong length", reread<HealthOutput>, R"(["ok",1])",
     unreadable("expected an array of 1 element, found 2")},
    {"mcp negative count", reread<McpHealthOutput>, R"({"server_count":-3})",
     R"({"server_count":-3})"},
    {"mcp fractional count", reread<McpHealthOutput>, R"({"server_count":1.5})",
     unreadable("server_count: expected a signed 64-bit integer, found a floating-point number")},
    {"mcp whole count written as a real", reread<McpHealthOutput>, R"({"server_count":2.0})",
     unreadable("server_count: expected a signed 64-bit integer, found a floating-point number")},
    {"mcp null count is absent", reread<McpHealthOutput>,
     R"({"server_count":null,"status":"ok","tool_count":4})", R"({"status":"ok","tool_count":4})"},
    {"metrics largest integer", reread<MetricsGetOutput>,
     R"({"requests_total":9223372036854775807})", R"({"requests_total":9223372036854775807})"},
    {"metrics integer out of range", reread<MetricsGetOutput>,
     R"({"requests_total":9223372036854775808})",
     unreadable("requests_total: 9223372036854775808 is out of range for a signed 64-bit integer")},
    {"models null is absent", reread<ModelsListOutput>, R"({"models":null})", R"({})"},
    {"models empty list is present", reread<ModelsListOutput>, R"({"models":[]})",
     R"({"models":[]})"},
    {"model with a partial backend", reread<ModelsListOutput>,
     R"({"models":[{"id":"m","backends":[{"provider":"p","input_cost":3}],"extra":true}]})",
     R"({"models":[{"backends":[{"input_cost":3.0,"provider":"p"}],"id":"m"}]})"},
    {"model capabilities with a null element", reread<ModelsListOutput>,
     R"({"models":[{"capabilities":["a",null]}]})",
     unreadable("models[0].capabilities[1]: expected a string, found null")},
    {"models as an object", reread<ModelsListOutput>, R"({"models":{}})",
     unreadable("models: expected an array, found an object")},
    {"tools kept as received", reread<McpListToolsOutput>,
     R"({"count":3,"tools":[1,"x",{"name":"a"},null]})",
     R"({"count":3,"tools":[1,"x",{"name":"a"},null]})"},
    {"tools written sorted, a repeated key keeping its later value", reread<McpListToolsOutput>,
     R"({"tools":[{"server":"s","name":"a","name":"b"},[{"z":1,"y":2}]]})",
     R"({"tools":[{"name":"b","server":"s"},[{"y":2,"z":1}]]})"},
    {"chat reply usage and choices written sorted", reread<AiChatOutput>,
     R"({"usage":{"total":3, "cost":1e-7},"choices":[{"index":0,"finish":"stop"}]})",
     R"({"choices":[{"finish":"stop","index":0}],"usage":{"cost":1e-07,"total":3}})"},
    {"chat reply with some fields", reread<AiChatOutput>,
     R"({"content":"Hello","model":"m","provider":"p","unknown":[1]})",
     R"({"content":"Hello","model":"m","provider":"p"})"},
    {"chat reply null content is absent", reread<AiChatOutput>, R"({"content":null})", R"({})"},
    {"chat reply whole created", reread<AiChatOutput>, R"({"created":1700})",
     R"({"created":1700})"},
    {"chat reply created as a string", reread<AiChatOutput>, R"({"created":"1700"})",
     unreadable("created: expected a signed 64-bit integer, found a string")},
    {"chat reply fractional created", reread<AiChatOutput>, R"({"created":1700.5})",
     unreadable("created: expected a signed 64-bit integer, found a floating-point number")},
    {"chat reply usage as an array", reread<AiChatOutput>, R"({"usage":[]})",
     unreadable("usage: expected an object, found an array")},
    {"chat reply choice that is a string", reread<AiChatOutput>, R"({"choices":[{},"x"]})",
     unreadable("choices[1]: expected an object, found a string")},
    {"chat reply choice that is null", reread<AiChatOutput>, R"({"choices":[null]})",
     unreadable("choices[0]: expected an object, found null")},
    {"chat reply array form", reread<AiChatOutput>,
     R"([null,"hi",null,null,null,null,null,null,null,null,{"route":"r"}])",
     R"({"content":"hi","x_rizoduro":{"route":"r"}})"},
};

TEST(RecordsTest, ReadsRepliesByTheSharedRules) {
  for (const auto& c : read_cases) {
    // c.read also runs the comparisons inside reread; those print the reply text on failure, this
    // one the case name.
    EXPECT_EQ(c.read(c.reply), c.expected) << c.name;
  }
}

Message say(std::string role, std::string text) {
  return Message{.content = json::Value(std::move(text)), .role = std::move(role)};
}

TEST(RecordsTest, WritesChatRequestsInDeclaredOrder) {
  // JSON has no spelling for NaN or infinity, so both are expected to come out as null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct WriteCase {
    std::string_view name;
    AiChatInput input;
    std::string_view expected;
  };
  // Two kinds of field show here: model and messages are plain and written even when empty, as in
  // "messages":[], while an optional field appears only when set. Set to null differs from unset:
  // a stop holding a null value is written as null, an unset one leaves no key. Designated
  // initializers must follow the declared order of the fields. That is also the order of keys in
  // the text, but inside free-form values keys are sorted, so a tool_choice given as z, a comes
  // out as a, z.
  const WriteCase cases[] = {
      {"only model and messages",
       {.model = "auto", .messages = {say("user", "hi")}},
       R"({"model":"auto","messages":[{"content":"hi","role":"user"}]})"},
      {"no messages", {.model = "m"}, R"({"model":"m","messages":[]})"},
      {"temperature between max_tokens and system",
       {.model = "m", .max_tokens = 5, .temperature = 0.7, .system = "s"},
       R"({"model":"m","messages":[],"max_tokens":5,"temperature":0.7,"system":"s"})"},
      {"non-finite numbers are null",
       {.model = "m",
        .temperature = nan,
        .logit_bias = std::map<std::string, double>{{"a", INFINITY}, {"b", -1.5}}},
       R"({"model":"m","messages":[],"temperature":null,"logit_bias":{"a":null,"b":-1.5}})"},
      {"stop as an array",
       {.model = "m", .stop = json::Value::parse(R"(["a","b"])")},
       R"({"model":"m","messages":[],"stop":["a","b"]})"},
      {"stop present but null",
       {.model = "m", .stop = json::Value()},
       R"({"model":"m","messages":[],"stop":null})"},
      {"dynamic values sorted at every depth",
       {.model = "m",
        .tool_choice = json::Value::parse(R"({"z":1,"a":{"y":[{"d":1,"c":2}],"b":"é\n"}})")},
       R"({"model":"m","messages":[],"tool_choice":{"a":{"b":"é\n","y":[{"c":2,"d":1}]},"z":1}})"},
      {"every later field in order",
       {.model = "m",
        .top_p = 1.0,
        .top_k = -2,
        .frequency_penalty = 0.5,
        .presence_penalty = 0.25,
        .n = 1,
        .user = "u",
        .tools = std::vector<json::Object>{{{"type", "function"}}},
        .seed = 9,
        .logprobs = true,
        .top_logprobs = 3,
        .min_p = 0.1,
        .top_a = 0.2,
        .repetition_penalty = 1.1,
        .parallel_tool_calls = false,
        .prediction = json::Object{{"p", 1}},
        .verbosity = "low",
        .response_format = json::Object{{"type", "json"}},
        .provider = json::Object{{"order", json::Value::array({"x"})}},
        .reasoning = json::Object{},
        .transforms = std::vector<std::string>{"t"},
        .route = "fallback",
        .models = std::vector<std::string>{"a", "b"},
        .usage = json::Object{{"include", true}},
        .stream_options = json::Object{{"s", nullptr}}},
       R"({"model":"m","messages":[],"top_p":1.0,"top_k":-2,"frequency_penalty":0.5,)"
       R"("presence_penalty":0.25,"n":1,"user":"u","tools":[{"type":"function"}],"seed":9,)"
       R"("logprobs":true,"top_logprobs":3,"min_p":0.1,"top_a":0.2,"repetition_penalty":1.1,)"
       R"("parallel_tool_calls":false,"prediction":{"p":1},"verbosity":"low",)"
       R"("response_format":{"type":"json"},"provider":{"order":["x"]},"reasoning":{},)"
       R"("transforms":["t"],"route":"fallback","models":["a","b"],"usage":{"include":true},)"
       R"("stream_options":{"s":null}})"},
      {"assistant turn with tool calls and no content",
       {.model = "m",
        .messages = {Message{.name = "n",
                             .role = "assistant",
                             .tool_call_id = "c1",
                             .tool_calls = std::vector<json::Object>{{{"id", "c1"}}}}}},
       R"({"model":"m","messages":[{"name":"n","role":"assistant","tool_call_id":"c1",)"
       R"("tool_calls":[{"id":"c1"}]}]})"},
  };
  for (const auto& c : cases) {
    // The result is compared without value(), so a request that cannot be written fails this row
    // and lets the later ones run.
    EXPECT_EQ(json::to_json(c.input), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kwel::rizoduro_sdk
