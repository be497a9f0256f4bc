/*
 * Checks both directions between described structs and JSON: to_json writes a record, and
 * from_value fills one from a parsed Value or names the path of what does not fit. The Inner and
 * Outer records feed the writing and reading tests, while the compile-time checks hold the member
 * counts. The later tests work on JSON text itself: parse_value with its depth limit, sorted_text,
 * which must match what parsing and dumping gives, and scalar_member, which picks one value out of
 * an object's text.
 */
#include "kwel/openrpc/json_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace kwel::openrpc::json {
namespace {

struct Inner {
  std::optional<std::int64_t> n;
  std::optional<std::string> s;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (n, s))

struct Outer {
  // The one required member; the others are optional, one for each kind of value a record can
  // hold. A new member must also go into the description below, the count of 10 in the
  // static_assert, and the array-form cases of the reading test.
  std::string name;
  std::optional<double> ratio;
  std::optional<bool> flag;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<Object> extra;
  std::optional<Value> any;
  std::optional<Inner> inner;
  std::optional<std::vector<Inner>> inners;
  std::optional<std::uint64_t> big;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (name, ratio, flag, tags, env, extra, any, inner, inners, big))

// A description that leaves a member out must not compile: the check counts the members of
// every kind a record holds, a nested record, a reference and an optional last one included.
struct Held {
  Inner inner;
  std::reference_wrapper<const Outer> outer;
  std::vector<Inner> inners;
  std::optional<Inner> last;
};
static_assert(detail::has_members<Outer, 10>);
static_assert(detail::has_members<Held, 4>);
// Refusing both neighbours of 4 shows that the count is exact and not just a lower or an upper
// bound.
static_assert(!detail::has_members<Held, 3> && !detail::has_members<Held, 5>);
static_assert(!detail::has_members<Inner, 1>);

// A failed write is recorded here and returns an empty string, so the caller's comparison fails
// too. The error is only evaluated when the expectation fails, which matters because error() may
// not be called on a result that holds a value.
std::string write(const auto& value) {
  auto text = to_json(value);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(RecordWriting, DeclaredOrderAbsentKeysLeftOut) {
  Outer o{.name = "x"};
  EXPECT_EQ(write(o), R"({"name":"x"})");
  o.inner = Inner{};
  // Presence decides what is written, not the value: false appears, and the empty Inner becomes
  // {}. The flag is set after inner yet comes out before it, as in the declaration.
  o.flag = false;
  EXPECT_EQ(write(o), R"({"name":"x","flag":false,"inner":{}})");
  o.tags = std::vector<std::string>{"a", "b"};
  o.env = std::map<std::string, std::string>{};
  o.inners = std::vector<Inner>{{.n = -3}, {.s = "q"}};
  // The largest unsigned value, 18446744073709551615, would come out as -1 if it passed through a
  // signed integer.
  o.big = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(write(o), R"({"name":"x","flag":false,"tags":["a","b"],"env":{},"inner":{},)"
                      R"("inners":[{"n":-3},{"s":"q"}],"big":18446744073709551615})");
}

TEST(RecordWriting, Doubles) {
  // A finite number gets the shortest text that reads back as the same double: 0.7 stays 0.7,
  // while 0.1 + 0.2 needs 17 digits. 3.0 keeps its fraction and so stays a floating-point number.
  // JSON has no NaN or infinity, so those become null.
  const std::pair<double, const char*> cases[] = {
      {0.7, "0.7"},
      {0.5, "0.5"},
      {3.0, "3.0"},
      {-1e300, "-1e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"}};
  for (auto [value, text] : cases) {
    Outer o{.name = "", .ratio = value};
    EXPECT_EQ(write(o), std::string(R"({"name":"","ratio":)") + text + "}") << value;
  }
}

TEST(RecordWriting, DynamicValuesSortedAtEveryDepthAndStringsEscaped) {
  Outer o{.name = "q\"\\\n\t\x01/é"};
  // Keys inside a dynamic value sort by byte, so "B" precedes "a" and "Z" precedes "z", while
  // array elements keep their order. The record's own members are not sorted: extra is written
  // before any.
  o.any = Value::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"Z":null},"B":2.5})");
  o.extra = Object{{"k", Value::parse("[true,null]")}};
  EXPECT_EQ(write(o), R"({"name":"q\"\\\n\t\u0001/é","extra":{"k":[true,null]},)"
                      R"("any":{"B":2.5,"a":{"Z":null,"z":[{"x":2,"y":1}]},"b":1}})");
  // A present JSON null is written; only absence leaves the key out.
  o = Outer{.name = "n", .any = Value(nullptr)};
  EXPECT_EQ(write(o), R"({"name":"n","any":null})");
}

TEST(RecordWriting, RejectsStringsThatAreNotUtf8) {
  // The byte 0xff occurs nowhere in UTF-8. Offsets count from zero: a is 0, b is 1, the bad byte
  // is 2.
  Outer o{.name = std::string("ab\xff", 3)};
  auto text = to_json(o);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "string is not valid UTF-8: invalid byte at offset 2");
}

struct ReadCase {
  const char* json;
  const char* error;  // empty: reads
};

// Value::parse throws on malformed text, so the cases must be well-formed JSON; the returned error
// is about the conversion alone.
std::expected<Outer, std::string> read(const char* text) {
  return from_value<Outer>(Value::parse(text));
}

TEST(RecordReading, RulesForEveryKind) {
  // Null counts as absent, which is fine for an optional member and a missing key for name. An
  // integer may fill a double, but 2.0 may not fill an integer. The array form goes by position
  // and needs all 10 elements: in the accepted case the eighth, [5,null], is inner, itself in
  // array form.
  const ReadCase cases[] = {
      {R"({"name":"x"})", ""},
      {R"({"name":"x","unknown":[1,2],"flag":null,"inner":null})", ""},
      {R"({"name":"x","inner":{"n":9223372036854775807}})", ""},
      {R"({"name":"x","inner":{"n":-9223372036854775808}})", ""},
      {R"({"name":"x","inner":{"n":9223372036854775808}})",
       "inner.n: 9223372036854775808 is out of range for a signed 64-bit integer"},
      {R"({"name":"x","inner":{"n":2.0}})",
       "inner.n: expected a signed 64-bit integer, found a floating-point number"},
      {R"({"name":"x","inner":{"n":1e3}})",
       "inner.n: expected a signed 64-bit integer, found a floating-point number"},
      {R"({"name":"x","inner":{"n":"1"}})",
       "inner.n: expected a signed 64-bit integer, found a string"},
      {R"({"name":"x","big":-1})", "big: -1 is out of range for an unsigned 64-bit integer"},
      {R"({"name":"x","ratio":3})", ""},
      {R"({"flag":true})", R"(missing key "name")"},
      {R"({"name":null})", R"(missing key "name")"},
      {R"({"name":5})", "name: expected a string, found an integer"},
      {R"({"name":"x","tags":["a",null]})", "tags[1]: expected a string, found null"},
      {R"({"name":"x","tags":{}})", "tags: expected an array, found an object"},
      {R"({"name":"x","inners":[{},null]})", "inners[1]: expected an object, found null"},
      {R"({"name":"x","inners":[{"s":1}]})", "inners[0].s: expected a string, found an integer"},
      {R"({"name":"x","extra":[]})", "extra: expected an object, found an array"},
      {R"({"name":"x","env":{"a":1}})", "env.a: expected a string, found an integer"},
      {R"(["x",null,null,null,null,null,null,[5,null],null,null])", ""},
      {R"(["x"])", "expected an array of 10 elements, found 1"},
      {R"("x")", "expected an object, found a string"},
  };
  for (const auto& c : cases) {
    auto r = read(c.json);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.has_value()) << c.json << ": " << r.error();
    } else {
      // An assertion that ends the test, because error() on the next line needs a failed result.
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
}

TEST(RecordReading, KeepsValuesAsReceived) {
  auto r = read(R"({"name":"x","ratio":3,"any":null,"inner":[5,null],"tags":[],)"
                R"("inners":[{"n":-3}],"extra":{"k":{"b":1}},"env":{"A":"1"}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->ratio, 3.0);
  EXPECT_FALSE(r->any.has_value());  // null is absent
  EXPECT_EQ(r->inner->n, 5);
  EXPECT_FALSE(r->inner->s.has_value());
  // An empty array is present and empty, which differs from an absent member.
  EXPECT_TRUE(r->tags->empty());
  EXPECT_EQ(r->inners->at(0).n, -3);
  EXPECT_EQ(r->extra->at("k"), Value::parse(R"({"b":1})"));
  EXPECT_EQ(r->env->at("A"), "1");
  // Lists of dynamic values take any element, null included.
  auto values = from_value<std::vector<Value>>(Value::parse(R"([1,"x",null,{"name":"a"}])"));
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->size(), 4u);
}

// JSON text from elsewhere than a reply: the value or what is wrong with the text, and no
// value nested deeper than the limit.
TEST(TextReading, OneValueNestedNoDeeperThanTheLimit) {
  // Exactly kMaxDepth nested arrays, the deepest text still accepted. One more bracket around it
  // fails at column 513, the first bracket past the 512 levels.
  const std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  struct Case {
    std::string text;
    std::string read;  // the value written back, or the error text
  };
  const Case cases[] = {
      {R"( {"b":[1,-2,2.5,true,null],"a":"\u00e9\n"} )", R"({"a":"é\n","b":[1,-2,2.5,true,null]})"},
      {R"({"k":1,"k":[2]})", R"({"k":[2]})"},
      {R"("text")", R"("text")"},
      {deepest, deepest},
      {"[" + deepest + "]", "nesting deeper than 512 levels at line 1 column 513"},
      {std::string(1'000'000, '['), "nesting deeper than 512 levels at line 1 column 513"},
      {"", "unexpected end of input at line 1 column 0"},
      {"[1]\n[2]", "unexpected '[' at line 2 column 1"},
      {"{\"a\":1,}", "unexpected '}' at line 1 column 8"},
      {"[1e999]", "number 1e999 is out of range at line 1 column 6"},
  };
  for (const auto& c : cases) {
    const auto value = parse_value(c.text);
    // The text is cut to 40 characters so that a failure on the million brackets stays readable.
    EXPECT_EQ(value ? write(*value) : value.error(), c.read) << c.text.substr(0, 40);
  }
}

// --json prints a result as the value it reads as would print, without building the value.
TEST(SortedText, PrintsWhatTheValuePrints) {
  // Chains of objects each out of order, the nested one last or first in its object.
  const std::string deep_unsorted = [] {
    std::string text;
    // kMaxDepth - 1 objects with the empty array inside them reach the limit exactly.
    for (std::size_t i = 1; i < kMaxDepth; ++i) text += R"({"b":0,"a":)";
    return text + "[]" + std::string(kMaxDepth - 1, '}');
  }();
  const std::string deep_first = [] {
    std::string text;
    // One object fewer than above, 510 in all, because the innermost one also holds an array with
    // an object in it, at levels 511 and 512. Each object then repeats "b", so the later value
    // replaces the whole chain nested under the first.
    for (std::size_t i = 2; i < kMaxDepth; ++i) text += R"({"b":)";
    text += "[]";
    for (std::size_t i = 2; i < kMaxDepth; ++i)
      text += R"(,"a":[0,{"d":1,"c":2}],"b":{"y":0,"x":1}})";
    return text;
  }();
  const std::string cases[] = {
      R"({"b":1,"a":2,"c":3})",
      R"({"a":1,"b":2,"a":3})",
      R"({"k":{"x":1},"j":0,"k":[2,{"d":0,"c":{"f":1,"e":2}}],"i":null})",
      R"({"ab":1,"a":2,"":3,"é":4,"z":5})",
      R"({"#":1,"\"":2,"\\":3,"\u0001":4,"\n":5,"A":6,"\u0041":7,"\t":8,"\/":9})",
      R"({"a,b":"}{,","a":"\"]"})",
      R"([1e15,1E16,-0,0.1,1e-7,2.50,-1.5e300,123456789012345678901234567890])",
      R"([-9223372036854775808,18446744073709551615,18446744073709551616])",
      R"("\u00e9\/\b\f\n\r\t\u001f\u007f\ud83d\ude00")",
      " \n{ \"b\" : [ true , false ] ,\t\"a\" : { } }\r\n",
      "null",
      // Objects out of order inside others out of order, in arrays, under an object in order,
      // and in a member that a later one of the same key replaces.
      R"({"b":{"d":0,"c":1},"a":[{"f":0,"e":{"h":0,"g":1}},{"j":{"l":0,"k":1},"i":2}],)"
      R"("b":{"y":{"z":0,"w":1},"x":1}})",
      R"({"a":{"c":{"e":0,"d":1},"b":0},"b":[{"b":0,"a":{"b":0,"a":1}}],"c":{"b":{"a":0,"a":1}}})",
      deep_unsorted,
      deep_first,
  };
  for (const auto& text : cases) {
    const auto value = parse_value(text);
    ASSERT_TRUE(value.has_value()) << text.substr(0, 40);
    // The reference output: compact, with characters outside ASCII left as they are.
    EXPECT_EQ(sorted_text(text), value->dump(-1, ' ', false, Value::error_handler_t::replace))
        << text.substr(0, 40);
  }
  // Text that does not parse must give the same error as parse_value. The last one puts a bracket
  // around a text already at the limit.
  for (const std::string& text : {std::string(), std::string("[1,]"), std::string(R"({"a" 1})"),
                                  std::string("[1e999]"), "[" + deep_unsorted + "]"}) {
    EXPECT_EQ(sorted_text(text).error(), parse_value(text).error()) << text.substr(0, 40);
  }
}

TEST(RawValues, LookedIntoByKey) {
  const std::string object = R"({"n":1,"s":"x\u00e9","o":{"n":2},"l":[3],"z":null,"n":-4.5})";
  EXPECT_EQ(scalar_member(object, "n"), Value(-4.5));  // the later value
  EXPECT_EQ(scalar_member(object, "s"), Value("xé"));
  EXPECT_EQ(scalar_member(object, "z"), Value(nullptr));
  // An object or array under the key gives the same answer as a missing key, whereas null counts
  // as a scalar and is returned.
  for (const char* none : {"o", "l", "missing"}) {
    EXPECT_EQ(scalar_member(object, none), std::nullopt) << none;
  }
  EXPECT_EQ(scalar_member(R"([{"n":1}])", "n"), std::nullopt);
}

}  // namespace
}  // namespace kwel::openrpc::json
