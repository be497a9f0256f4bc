#include "kwel/openrpc/envelope.hpp"

#include <gtest/gtest.h>

namespace kwel::openrpc {
namespace {

struct Status {
  std::optional<std::string> status;
};
BOOST_DESCRIBE_STRUCT(Status, (), (status))

TEST(RequestEnvelope, CompactInDeclaredOrder) {
  EXPECT_EQ(write_rpc_request("health", json::Empty{}, 1).value(),
            R"({"jsonrpc":"2.0","method":"health","params":{},"id":1})");
  Status params{.status = "a\"b"};
  EXPECT_EQ(write_rpc_request("x.y", params, 18446744073709551615u).value(),
            R"({"jsonrpc":"2.0","method":"x.y","params":{"status":"a\"b"},"id":18446744073709551615})");
  auto bad = write_rpc_request(std::string("m\xc3", 2), json::Empty{}, 1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(),
            "Serialization error: string is not valid UTF-8 (invalid byte at offset 1)");
}

struct ReplyCase {
  std::string body;
  std::string shown;  // display text of the error, or "ok:<status>" for a result
};

std::string outcome(const std::string& body) {
  auto r = parse_rpc_response<Status>(body);
  if (r) return "ok:" + r->status.value_or("<absent>");
  return r.error().display();
}

TEST(ResponseEnvelope, ReadingRules) {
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
       "Deserialization error: Failed to parse response: missing field `code` at error"},
      {R"({"jsonrpc":"2.0","error":{"code":1},"id":1})",
       "Deserialization error: Failed to parse response: missing field `message` at error"},
      {R"({"jsonrpc":"2.0","error":{"code":1,"message":"a","code":2},"id":1})",
       "Deserialization error: Failed to parse response: duplicate field `code`"},
      {R"({"jsonrpc":"2.0","result":{},"id":1,"id":2})",
       "Deserialization error: Failed to parse response: duplicate field `id`"},
      {R"({"jsonrpc":"2.0","result":{},"result":{},"id":1})",
       "Deserialization error: Failed to parse response: duplicate field `result`"},
      {R"({"result":{},"id":1})",
       "Deserialization error: Failed to parse response: missing field `jsonrpc`"},
      {R"({"jsonrpc":2,"result":{},"id":1})",
       "Deserialization error: Failed to parse response: invalid type: an integer, expected a string at jsonrpc"},
      {R"({"jsonrpc":"2.0","result":{}})",
       "Deserialization error: Failed to parse response: missing field `id`"},
      {R"({"jsonrpc":"2.0","result":{},"id":null})",
       "Deserialization error: Failed to parse response: missing field `id`"},
      {R"({"jsonrpc":"2.0","result":{},"id":"1"})",
       "Deserialization error: Failed to parse response: invalid type: a string, expected an unsigned 64-bit integer at id"},
      {R"({"jsonrpc":"2.0","result":{},"id":-1})",
       "Deserialization error: Failed to parse response: invalid value: integer `-1`, expected an unsigned 64-bit integer at id"},
      {R"({"jsonrpc":"2.0","result":{},"id":1.5})",
       "Deserialization error: Failed to parse response: invalid type: a floating-point number, expected an unsigned 64-bit integer at id"},
      {R"({"jsonrpc":"2.0","result":{},"id":18446744073709551615})", "ok:<absent>"},
      {"", "Deserialization error: Failed to parse response: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
      {R"({"jsonrpc":"2.0","result":{},"id":1} x)",
       "Deserialization error: Failed to parse response: syntax error while parsing value - "
       "invalid literal; last read: '1} x'; expected end of input at line 1 column 38"},
      // The reader quotes the first byte of the euro sign; the text shows it replaced.
      {"{\"jsonrpc\":\"2.0\",\"result\":\xE2\x82\xAC}",
       "Deserialization error: Failed to parse response: syntax error while parsing value - "
       "invalid literal; last read: '\"result\":\xEF\xBF\xBD' at line 1 column 27"},
      {R"({"jsonrpc":"2.0","result":{"status":5},"id":1})",
       "Deserialization error: Failed to deserialize result: invalid type: an integer, expected a string at status"},
      {R"({"jsonrpc":"2.0","result":[],"id":1})",
       "Deserialization error: Failed to deserialize result: invalid length 0, expected an array of 1 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.shown) << c.body;
}

TEST(ResponseEnvelope, DataNestedAMillionDeepIsShownWhole) {
  // A few megabytes of reply nest deeper than any thread's stack has room for frames.
  constexpr std::size_t kDepth = 1'000'000;
  const std::string data =
      std::string(kDepth, '[') + R"({},[],{"a":[1,{}]})" + std::string(kDepth, ']');
  auto r = parse_rpc_response<json::Value>(
      R"({"jsonrpc":"2.0","error":{"code":1,"message":"m","data":)" + data + R"(},"id":1})");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display() == "RPC error 1: m (data: " + data + ")");
}

TEST(ResponseEnvelope, DynamicResultIsKeptAsReceived) {
  auto r = parse_rpc_response<json::Value>(R"({"jsonrpc":"2.0","result":[1,"x",null],"id":1})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dump(), R"([1,"x",null])");
}

TEST(OpenRpcErrorText, DisplayAndDebugForEveryVariant) {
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
      {OpenRpcError::RpcError{7, "m", json::Value::parse(R"({"b":[1],"a":"x"})")},
       R"(RPC error 7: m (data: {"a":"x","b":[1]}))",
       R"(RpcError { code: 7, message: "m", data: Some({"a":"x","b":[1]}) })"},
  };
  for (const auto& [error, display, debug] : cases) {
    EXPECT_EQ(error.display(), display);
    EXPECT_EQ(error.debug(), debug);
    EXPECT_EQ(Error::from(error).message, display);
  }
}

}  // namespace
}  // namespace kwel::openrpc
