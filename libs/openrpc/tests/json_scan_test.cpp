// The quick reader of replies must never disagree with the exact one: whatever it gives, the
// exact reader gives too, the same value down to the kind of every number, or the same error.
#include "kwel/openrpc/json_scan.hpp"

#include <gtest/gtest.h>

#include "kwel/openrpc/envelope.hpp"

namespace kwel::openrpc::json {
namespace {

// Here n is required, unlike the optional members around it, so the cases can leave out or null a
// required value inside a nested record.
struct Part {
  std::int64_t n = 0;
  std::optional<std::string> s;
};
BOOST_DESCRIBE_STRUCT(Part, (), (n, s))

struct Sample {
  // One member for each kind of field the quick reader has to fill. The array-form cases below go
  // by this order and count: 11 elements fit, and the case with 12 must give the same error from
  // both readers.
  std::string name;
  std::optional<bool> flag;
  std::optional<std::int64_t> count;
  std::optional<std::uint64_t> big;
  std::optional<double> ratio;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<Part>> inners;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<Object> extra;
  std::optional<Value> any;
  std::optional<Part> inner;
};
BOOST_DESCRIBE_STRUCT(Sample, (),
                      (name, flag, count, big, ratio, tags, inners, env, extra, any, inner))

// The value as written, with the kind of every number spelled out: 1 read as a signed
// integer must not come back as an unsigned one.
std::string shape(const Value& v) {
  std::string out;
  switch (v.type()) {
    case Value::value_t::object:
      // Items come in key order, so two equal values give the same shape whatever order their keys
      // arrived in. The trailing commas do no harm, as shapes are only compared with each other.
      for (const auto& [key, element] : v.items()) out += key + ":" + shape(element) + ",";
      return "{" + out + "}";
    case Value::value_t::array:
      for (const auto& element : v) out += shape(element) + ",";
      return "[" + out + "]";
    case Value::value_t::number_integer:
      // The prefix carries the difference that dump loses: 0 parses as unsigned and gives u0, -0
      // parses as signed and gives i0.
      return "i" + v.dump();
    case Value::value_t::number_unsigned:
      return "u" + v.dump();
    case Value::value_t::number_float:
      return "f" + v.dump();
    default:
      return v.dump();
  }
}

std::string shape(const Sample& s) {
  // The record's JSON covers the typed members, whose number kinds are fixed by their C++ types.
  // Only extra and any can hold numbers of differing kinds, so their shapes are added.
  std::string out = *to_json(s);
  if (s.extra) out += " extra=" + shape(Value(*s.extra));
  if (s.any) out += " any=" + shape(*s.any);
  return out;
}

// The reference the quick reader is held to, in two steps: parse_rpc_result takes the envelope
// apart, then from_value fills the record. Either failure ends as display text.
std::expected<Sample, std::string> exact(std::string_view text) {
  auto result = parse_rpc_result(text);
  if (!result) return std::unexpected(result.error().display());
  auto record = from_value<Sample>(std::move(*result));
  if (!record) {
    // The bare conversion message is wrapped in the error type and prefix that the quick reader's
    // own error must show, so the two display texts can be compared whole.
    return std::unexpected(OpenRpcError(OpenRpcError::Deserialization{
                                            "Failed to deserialize result: " + record.error()})
                               .display());
  }
  return record;
}

// The result is pasted in unparsed, so a case can put malformed JSON inside an otherwise sound
// envelope.
std::string reply(std::string_view result) {
  return R"({"jsonrpc":"2.0","result":)" + std::string(result) + R"(,"id":7})";
}

TEST(QuickReader, AgreesWithTheExactReader) {
  struct Case {
    std::string text;
    bool quick;  // the quick reader answers it: the record, or why the reply does not read
  };
  // The envelope and the result are the first two levels, so these reach the limit.
  const std::string deepest = std::string(kMaxDepth - 2, '[') + std::string(kMaxDepth - 2, ']');
  // One level past the limit. The quick reader must decline it even under an unknown key, or in a
  // repeated one after a good value.
  const std::string too_deep = "[" + deepest + "]";
  // True does not mean that the reply is good: a count of 1.0 or a missing name is answered with
  // an error, which must match the exact reader's. False means that no answer is given at all, as
  // for malformed text, an incomplete envelope or a repeated result. Among the numbers,
  // 9007199254740993 is 2^53 + 1, which no double holds, so both readers must round it alike;
  // 1e-400 underflows and is accepted, while 1e400 overflows and is declined.
  const Case cases[] = {
      // Replies as servers send them.
      {reply(R"({"name":"x"})"), true},
      {reply(R"({"name":"x","flag":true,"count":-5,"big":18446744073709551615,"ratio":0.1,)"
             R"("tags":["a","b"],"inners":[{"n":1},{"n":2,"s":"t"}],"env":{"k":"v"},)"
             R"("extra":{"b":[1,-1,1.5,true,null,"s"],"a":{}},"any":[{"z":1,"y":-0}],)"
             R"("inner":{"n":9223372036854775807}})"),
       true},
      {" \r\n\t" + reply(R"( { "name" : "x" , "unknown" : [ {"deep":[1,2,{"k":null}]} ] } )") +
           " \n",
       true},
      {R"({"id":1,"result":{"name":"x"},"error":null,"other":{"a":[]},"jsonrpc":"1.0"})", true},
      // Strings: escapes, surrogate pairs, characters outside ASCII, keys with escapes.
      {reply(R"({"name":"a\"b\\c\/d\b\f\n\r\t\u0000\u00e9\u20AC\ud83d\ude00 é€😀"})"), true},
      {reply(R"({"na\u006de":"x","any":{"\u0041":1,"A":2}})"), true},
      {reply(R"({"name":"\ud83d"})"), false},
      {reply(R"({"name":"\udc00"})"), false},
      {reply(R"({"name":"\u12G4"})"), false},
      {reply(R"({"name":"\x"})"), false},
      {reply("{\"name\":\"a\tb\"}"), false},
      {reply("{\"name\":\"\xC3\"}"), false},
      {reply("{\"name\":\"\xED\xA0\x80\"}"), false},
      // Numbers: what each kind of field takes, and the kind a dynamic value keeps.
      {reply(R"({"name":"x","count":-0,"any":[0,-0,-1,1e2,1E+2,2.50,-0.0]})"), true},
      {reply(R"({"name":"x","ratio":9007199254740993,"any":18446744073709551616})"), true},
      {reply(R"({"name":"x","ratio":4.9e-324,"big":0})"), true},
      {reply(R"({"name":"x","ratio":-1e-400,"any":[1e-400,0.00001e-320,-123e-99999999999999]})"),
       true},
      {reply(R"({"name":"x","ratio":1e400})"), false},
      {reply(R"({"name":"x","unknown":[{"n":-1e400}]})"), false},
      {reply(R"({"name":"x","count":1.0})"), true},
      {reply(R"({"name":"x","count":1e3})"), true},
      {reply(R"({"name":"x","count":9223372036854775808})"), true},
      {reply(R"({"name":"x","big":-0})"), true},
      {reply(R"({"name":"x","big":-1})"), true},
      {reply(R"({"name":"x","count":01})"), false},
      {reply(R"({"name":"x","ratio":.5})"), false},
      {reply(R"({"name":"x","ratio":1.})"), false},
      {reply(R"({"name":"x","ratio":+1})"), false},
      // Records: absent and null optionals, required values, repeats, the array form.
      {reply(R"({"name":"x","flag":null,"inner":null,"tags":[]})"), true},
      {reply(R"({"flag":true})"), true},
      {reply(R"({"name":null})"), true},
      {reply(R"({"name":"x","inner":{"s":"no n"}})"), true},
      {reply(R"({"name":"x","name":"y"})"), true},
      {reply(R"({"name":5,"name":"y","inner":{"n":1,"s":"a"},"inner":{"n":2}})"), true},
      {reply(R"({"name":"x","name":5})"), true},
      {reply(R"({"name":"x","name":)" + too_deep + "}"), false},
      {reply(R"({"name":"x","inner":[1,"s"],"inners":[[2,null]]})"), true},
      {reply(R"({"name":"x","inner":[1]})"), true},
      {reply(R"({"name":"x","inner":[1,"s",3]})"), true},
      {reply(R"({"name":"x","inner":[null,"s"]})"), true},
      {reply(R"({"name":"x","env":{"k":"1","k":"2"},"any":{"k":1,"k":[2]}})"), true},
      {reply(R"({"name":"x","tags":["a",null]})"), true},
      {reply(R"({"name":"x","env":{"k":null}})"), true},
      {reply(R"({"name":"x","any":[null]})"), true},
      {reply(R"(["x",null,null,null,null,null,null,null,null,null,null])"), true},
      {reply(R"(["x",null,null,null,null,null,null,null,null,null,null,null])"), true},
      {reply(R"({"name":5})"), true},
      {reply(R"({"name":"x","flag":"yes"})"), true},
      {reply(R"({"name":"x","any":)" + deepest + "}"), true},
      {reply(R"({"name":"x","unknown":)" + deepest + "}"), true},
      {reply(R"({"name":"x","any":)" + too_deep + "}"), false},
      {reply(R"({"name":"x","unknown":)" + too_deep + "}"), false},
      // Envelopes: no result, an error object in either form, the array form.
      {R"({"jsonrpc":"2.0","result":null,"id":1})", true},
      {R"({"jsonrpc":"2.0","id":1})", true},
      {R"({"jsonrpc":"2.0","result":5,"error":{"code":1,"message":"m"},"id":1})", true},
      {R"({"jsonrpc":"2.0","error":{"data":{"b":[1.5,-1],"a":null},"code":-2,"message":"m"},)"
       R"("id":1})",
       true},
      {R"({"jsonrpc":"2.0","error":[3,"m",null],"id":1})", true},
      {R"(["2.0",{"name":"x"},null,1])", true},
      {R"(["2.0",null,[3,"m","d"],1])", true},
      {R"({"jsonrpc":"2.0","result":5,"id":1})", true},
      // Envelopes the quick reader leaves alone.
      {R"({"jsonrpc":"2.0","error":{"code":1,"code":2,"message":"m"},"id":1})", false},
      {R"({"jsonrpc":"2.0","error":{"code":1},"id":1})", false},
      {R"({"jsonrpc":"2.0","error":[3],"id":1})", false},
      {R"({"jsonrpc":"2.0","error":[3,"m",null,0],"id":1})", false},
      {R"(["2.0",{"name":"x"},null])", false},
      {R"({"jsonrpc":"2.0","result":{"name":"x"},"result":{"name":"y"},"id":1})", false},
      {R"({"jsonrpc":"2.0","result":{"name":"x"},"id":"1"})", false},
      {R"({"jsonrpc":"2.0","result":{"name":"x"}})", false},
      {R"({"result":{"name":"x"},"id":1})", false},
      {reply(R"({"name":"x"})") + " x", false},
      {"\xEF\xBB\xBF" + reply(R"({"name":"x"})"), false},
      {reply(R"({"name":"x")"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The result has two layers: the outer one is empty when the quick reader declines, and the
    // inner one holds either the record or the error.
    const auto quick = openrpc::detail::scan_rpc_response<Sample>(c.text);
    // Checked in both directions, so a reader that starts to decline ordinary replies fails here
    // as well, even though declining never gives a wrong value.
    EXPECT_EQ(quick.has_value(), c.quick);
    // With no answer there is nothing to compare, so the exact reader does not run on the declined
    // cases.
    if (!quick) continue;
    const auto slow = exact(c.text);
    // Both must succeed or both must fail. This has to stop the test, since the branches below
    // look at only one of the two before they read the value or the error of both.
    ASSERT_EQ(quick->has_value(), slow.has_value());
    if (slow) {
      // Compared by shape and not by JSON text alone, so a dynamic 1 that came back as signed from
      // one reader and unsigned from the other is caught.
      EXPECT_EQ(shape(**quick), shape(*slow));
    } else {
      EXPECT_EQ(quick->error().display(), slow.error());
    }
  }
}

}  // namespace
}  // namespace kwel::openrpc::json
