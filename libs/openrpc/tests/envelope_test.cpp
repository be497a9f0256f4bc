/*
 * Pins the exact text that write_rpc_request puts out and what parse_rpc_response makes of a
 * reply, down to the wording and column of its errors. The reply tests are tables that pair a body
 * with the text to be shown for it; success and failure are folded into one string, so both kinds
 * of case sit in the same table. Nesting limits and the two printed forms of an error have tables
 * of their own. No state is shared between the tests, so they can run in any order. Rewording a
 * message or reordering written keys breaks expectations here.
 */
#include "kwel/openrpc/envelope.hpp"

#include <gtest/gtest.h>

namespace kwel::openrpc {
namespace {

// A result with one optional member, so that a result of {} still reads and shows as absent while
// a status of 5 is refused. The member count is part of the expectations: a result given as an
// array must hold one element, so another member here would change the text expected for an empty
// array.
struct StatusOnly {
  std::optional<std::string> status;
};
// Boost.Describe sees only what is listed here; a member added to the struct alone would stay
// invisible to it.
BOOST_DESCRIBE_STRUCT(StatusOnly, (), (status))

TEST(RequestEnvelope, CompactInDeclaredOrder) {
  // A method without parameters still sends "params":{}, not null and not a missing key.
  EXPECT_EQ(write_rpc_request("health", json::Empty{}, 1).value(),
            R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})");
  // The quote in the status has to come out escaped. The id below is 2^64 - 1, which would change
  // if it passed through a signed integer or a double.
  StatusOnly params{.status = "a\"b"};
  EXPECT_EQ(
      write_rpc_request("x.y", params, 18446744073709551615u).value(),
      R"({"jsonrpc":"2.0","method":"x.y","params":{"status":"a\"b"},"id":18446744073709551615})");
  // 0xC3 opens a two-byte UTF-8 character and nothing follows it, so the bad byte is at offset 1,
  // after the 'm'. The failure comes back as an error value, hence the check before error() is
  // read.
  auto bad = write_rpc_request(std::string("m\xc3", 2), json::Empty{}, 1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(),
            "Serialization error: string is not valid UTF-8: invalid byte at offset 1");
}

struct ReplyCase {
  std::string body;
  std::string shown;  // display text of the error, or "ok:<status>" for a result
};

// The "ok:" prefix keeps a status apart from an error's text, and "<absent>" tells a missing
// status from an empty one.
std::string outcome(const std::string& body) {
  auto r = parse_rpc_response<StatusOnly>(body);
  if (r) return "ok:" + r->status.value_or("<absent>");
  return r.error().display();
}

// The version's value and the id's value are not compared with anything: "1.0" and 99 pass, but
// both keys must be there with the right type, and a null id counts as missing. A repeated
// envelope or error key is refused, while a repeated unknown key passes and a repeated key inside
// result or data keeps its later value. An error wins over a result beside it, and null data
// counts as none.
TEST(ResponseEnvelope, ReadingRules) {
  // Columns count bytes from 1. A missing key is placed at the closing brace of its object, a
  // repeated key at the closing quote of its second appearance, and a value of the wrong type at
  // its last byte. With "id":"1" the value fills columns 35 to 37, so the error names 37. Errors
  // inside the result carry no position.
  const ReplyCase cases[] = {
      {R"({"jsonrpc":"2.0","result":{"status":"up"},"id":1})", "ok:up"},
      {R"({"jsonrpc":"1.0","result":{},"id":99})", "ok:<absent>"},
      {R"(  {"id":7,"result":{"status":"up","x":1},"jsonrpc":"2.0","extra":[1]} )"
       "\n\t",
       "ok:up"},
      {R"(["2.0",{"status":"arr"},null,3])", "ok:arr"},
      {R"({"jsonrpc":"2.0","result":{"status":"a","status":"b"},"id":1})", "ok:b"},
      {R"({"jsonrpc":"2.0","extra":1,"extra":2,"result":{},"id":1})", "ok:<absent>"},
      {R"({"jsonrpc":"2.0","result":null,"id":1})",
       "Invalid response: Response contains neither result nor error"},
      {R"({"jsonrpc":"2.0","id":1})",
       "Invalid response: Response contains neither result nor error"},
      {R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":1})",
       "RPC error -32601: Method not found"},
      {R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found","data":{"method":"x"}},"id":1})",
       R"(RPC error -32601: Method not found (data: {"method":"x"}))"},
      {R"({"jsonrpc":"2.0","error":{"code":1,"message":"m","data":"x"},"id":1})",
       R"(RPC error 1: m (data: "x"))"},
      {R"({"jsonrpc":"2.0","error":{"code":0,"message":"","data":null},"id":1})", "RPC error 0: "},
      {R"({"jsonrpc":"2.0","error":{"code":5,"message":"e","data":{"b":1,"b":2,"a":0}},"result":{},"id":1})",
       R"(RPC error 5: e (data: {"a":0,"b":2}))"},
      {R"({"jsonrpc":"2.0","error":[3,"arr"],"id":1})", "RPC error 3: arr"},
      {R"({"jsonrpc":"2.0","error":{"message":"m"},"id":1})",
       R"(Deserialization error: Failed to parse response: error: missing key "code" at line 1 column 40)"},
      {R"({"jsonrpc":"2.0","error":{"code":1},"id":1})",
       R"(Deserialization error: Failed to parse response: error: missing key "message" at line 1 column 35)"},
      {R"({"jsonrpc":"2.0","error":{"code":1,"message":"a","code":2},"id":1})",
       R"(Deserialization error: Failed to parse response: duplicate key "code" at line 1 column 55)"},
      {R"({"jsonrpc":"2.0","result":{},"id":1,"id":2})",
       R"(Deserialization error: Failed to parse response: duplicate key "id" at line 1 column 40)"},
      {R"({"jsonrpc":"2.0","result":{},"result":{},"id":1})",
       R"(Deserialization error: Failed to parse response: duplicate key "result" at line 1 column 37)"},
      {R"({"result":{},"id":1})",
       R"(Deserialization error: Failed to parse response: missing key "jsonrpc" at line 1 column 20)"},
      {R"({"jsonrpc":2,"result":{},"id":1})",
       "Deserialization error: Failed to parse response: jsonrpc: expected a string, found an "
       "integer at line 1 column 12"},
      {R"({"jsonrpc":"2.0","result":{}})",
       R"(Deserialization error: Failed to parse response: missing key "id" at line 1 column 29)"},
      {R"({"jsonrpc":"2.0","result":{},"id":null})",
       R"(Deserialization error: Failed to parse response: missing key "id" at line 1 column 39)"},
      {R"({"jsonrpc":"2.0","result":{},"id":"1"})",
       "Deserialization error: Failed to parse response: id: expected an unsigned 64-bit integer, "
       "found a string at line 1 column 37"},
      {R"({"jsonrpc":"2.0","result":{},"id":-1})",
       "Deserialization error: Failed to parse response: id: -1 is out of range for an unsigned "
       "64-bit integer at line 1 column 36"},
      {R"({"jsonrpc":"2.0","result":{},"id":1.5})",
       "Deserialization error: Failed to parse response: id: expected an unsigned 64-bit integer, "
       "found a floating-point number at line 1 column 37"},
      {R"({"jsonrpc":"2.0","result":{},"id":18446744073709551615})", "ok:<absent>"},
      {"",
       "Deserialization error: Failed to parse response: unexpected end of input at line 1 column "
       "0"},
      {R"({"jsonrpc":"2.0","result":{},"id":1} x)",
       "Deserialization error: Failed to parse response: unexpected 'x' at line 1 column 38"},
      {"{\"jsonrpc\":\"2.0\",\"result\":\"a\tb\",\"id\":1}",
       "Deserialization error: Failed to parse response: unexpected control character U+0009 at "
       "line 1 column 29"},
      {"{\"jsonrpc\":\"2.0\",\n\"result\":[1e999],\"id\":1}",
       "Deserialization error: Failed to parse response: number 1e999 is out of range at line 2 "
       "column 15"},
      // The reader stops at the first byte of the euro sign; the text shows the whole sign.
      {"{\"jsonrpc\":\"2.0\",\"result\":\xE2\x82\xAC}",
       "Deserialization error: Failed to parse response: unexpected '\xE2\x82\xAC' at line 1 "
       "column 27"},
      {R"({"jsonrpc":"2.0","result":{"status":5},"id":1})",
       "Deserialization error: Failed to deserialize result: status: expected a string, found an "
       "integer"},
      {R"({"jsonrpc":"2.0","result":[],"id":1})",
       "Deserialization error: Failed to deserialize result: expected an array of 1 element, found "
       "0"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the printed body tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.shown) << c.body;
}

// Copying, comparing and printing a value recurse once per level, so a reply may nest only
// as deep as the limit: a value at the limit is kept whole, a deeper reply is unreadable.
TEST(ResponseEnvelope, NestingBeyondTheLimitIsUnreadable) {
  // The innermost array is empty, so nested(3) is [[[]]] and holds exactly three levels.
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // Each level costs the five bytes {"a": and the innermost value is 1, which adds no level:
  // members(2) is {"a":{"a":1}}.
  const auto members = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
  };
  // The text before the value is 26 bytes long. The envelope takes one level, so the value's 512th
  // bracket is the 513th level, at column 26 + 512 = 538. With members, 511 levels of five bytes
  // come first: 26 + 2555 + 1 = 2582.
  const auto result = [](const std::string& value) {
    return R"({"jsonrpc":"2.0","result":)" + value + R"(,"id":1})";
  };
  // Here 56 bytes and two levels come before the value, so its 511th bracket is one too many, at
  // column 56 + 511 = 567.
  const auto data = [](const std::string& value) {
    return R"({"jsonrpc":"2.0","error":{"code":1,"message":"m","data":)" + value + R"(},"id":1})";
  };
  // The envelope is the first level, the error object the second.
  const std::string result_at_limit = nested(json::kMaxDepth - 1);
  // 510 arrays inside the two outer levels make 512, the deepest reply that is still read.
  const std::string data_at_limit = nested(json::kMaxDepth - 2);
  // The huge bodies fail at the same columns as those just one level too deep, which shows that
  // reading stops at the first excess bracket. The unclosed one reports its depth, not the end of
  // input, for the same reason.
  const ReplyCase cases[] = {
      {result(result_at_limit), "ok:" + result_at_limit},
      {data(data_at_limit), "RPC error 1: m (data: " + data_at_limit + ")"},
      {result(nested(json::kMaxDepth)),
       "Deserialization error: Failed to parse response: nesting deeper than 512 levels at line "
       "1 column 538"},
      {data(nested(json::kMaxDepth - 1)),
       "Deserialization error: Failed to parse response: nesting deeper than 512 levels at line "
       "1 column 567"},
      // A few megabytes that would nest deeper than any thread's stack has room for frames.
      {result(nested(1'000'000)),
       "Deserialization error: Failed to parse response: nesting deeper than 512 levels at line "
       "1 column 538"},
      {data(std::string(1'000'000, '[')),
       "Deserialization error: Failed to parse response: nesting deeper than 512 levels at line "
       "1 column 567"},
      {result(members(200'000)),
       "Deserialization error: Failed to parse response: nesting deeper than 512 levels at line "
       "1 column 2582"},
  };
  for (const auto& c : cases) {
    auto r = parse_rpc_response<json::Value>(c.body);
    const std::string shown = r ? "ok:" + *json::to_json(*r) : r.error().display();
    // Comparing inside EXPECT_TRUE and cutting the text to 200 bytes keeps a failure from printing
    // megabytes of brackets.
    EXPECT_TRUE(shown == c.shown) << shown.substr(0, 200);
  }
}

// A null inside the result is an ordinary element, whereas a result that is itself null counts as
// no result.
TEST(ResponseEnvelope, DynamicResultIsKeptAsReceived) {
  auto r = parse_rpc_response<json::Value>(R"({"jsonrpc":"2.0","result":[1,"x",null],"id":1})");
  // ASSERT ends the test here, since r-> below needs a value to be present.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dump(), R"([1,"x",null])");
}

TEST(OpenRpcErrorText, DisplayAndDebugForEveryVariant) {
  // Each row holds the error, its display text and its debug text; only the latter quotes and
  // escapes strings, as d"q shows. Data that is JSON is printed anew, not copied: keys are sorted,
  // spaces dropped and 1e15 becomes 1e+15, while 2.0 stays a floating-point number. Without data,
  // display leaves the part out and debug says None.
  const std::tuple<OpenRpcError, std::string, std::string> cases[] = {
      {OpenRpcError::Connection{"c"}, "Connection error: c", R"(Connection("c"))"},
      {OpenRpcError::Serialization{"s"}, "Serialization error: s", R"(Serialization("s"))"},
      {OpenRpcError::Deserialization{"d\"q"}, "Deserialization error: d\"q",
       R"(Deserialization("d\"q"))"},
      {OpenRpcError::Transport{"t"}, "Transport error: t", R"(Transport("t"))"},
      {OpenRpcError::Timeout{"o"}, "Timeout: o", R"(Timeout("o"))"},
      {OpenRpcError::InvalidResponse{"i"}, "Invalid response: i", R"(InvalidResponse("i"))"},
      {OpenRpcError::RpcError{-32601, "Method not found", std::nullopt},
       "RPC error -32601: Method not found",
       R"(RpcError { code: -32601, message: "Method not found", data: None })"},
      {OpenRpcError::RpcError{7, "m", json::RawValue{R"( {"b":[1e15, 2.0],"a":"x"})"}},
       R"(RPC error 7: m (data: {"a":"x","b":[1e+15,2.0]}))",
       R"(RpcError { code: 7, message: "m", data: Some({"a":"x","b":[1e+15,2.0]}) })"},
      // Data that a caller made and that is not JSON is shown as it is.
      {OpenRpcError::RpcError{8, "m", json::RawValue{"not json"}},
       "RPC error 8: m (data: not json)",
       R"(RpcError { code: 8, message: "m", data: Some(not json) })"},
  };
  for (const auto& [error, display, debug] : cases) {
    EXPECT_EQ(error.display(), display);
    EXPECT_EQ(error.debug(), debug);
  }
}

}  // namespace
}  // namespace kwel::openrpc
