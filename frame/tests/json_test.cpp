/*
 * Pins the exact bytes the JSON writer gives, whole or in pieces, and what the parser and the
 * typed getters accept or refuse. The getters run on parsed documents, so their answers for
 * repeated keys also depend on how the parser stores them. A getter returns true for a missing or
 * null member and leaves its target alone, and false for a wrong kind, which is why several
 * targets start with a value that must survive.
 */
#include "frame/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using hx::json::Value;
namespace js = hx::json;

// Plain digits run from 1e-6 to just below 1e21, with an exponent outside that range. Negative
// zero keeps its sign; infinity and NaN, which JSON cannot express, come out as null.
TEST(JsonWrite, Numbers) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {25.0, "25"},
      {0.5, "0.5"},
      {12.25, "12.25"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1.23456789e38, "1.23456789e+38"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {-2.5e-7, "-2.5e-7"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(js::Write(Value(c.in)), c.want) << c.want;
  // -(2^53 + 1) and 2^64 - 1 have no exact double, so these two fail if integers ever pass through
  // one on the way out.
  EXPECT_EQ(js::Write(Value(int64_t(-9007199254740993))), "-9007199254740993");
  EXPECT_EQ(js::Write(Value(uint64_t(18446744073709551615u))), "18446744073709551615");
}

TEST(JsonWrite, Strings) {
  struct Case {
    const char* in;
    bool html;
    const char* want;
  } cases[] = {
      {"<a&b>", true, R"("\u003ca\u0026b\u003e")"},
      {"<a&b>", false, R"("<a&b>")"},
      {"q\"b\\n\nr\rt\t", true, R"("q\"b\\n\nr\rt\t")"},
      {"\x01\b\f\x1f\x7f", true, "\"\\u0001\\u0008\\u000c\\u001f\x7f\""},
      {"中文 ok", true, "\"中文 ok\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       false, R"("a\u2028b\u2029")"},
      {"\xff"
       "x",
       true, R"("\ufffdx")"},
      {"\xe4\xb8", true, R"("\ufffd\ufffd")"},                      // cut-off sequence: one per byte
      {"\xed\xa0\x80", true, R"("\ufffd\ufffd\ufffd")"},            // encoded surrogate
      {"\xc0\xaf", true, R"("\ufffd\ufffd")"},                      // overlong
      {"\xf4\x90\x80\x80", true, R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xef\xbf\xbd\xf0\x9f\x98\x80", true, "\"\xef\xbf\xbd\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    js::WriteOptions o;
    o.escapeHTML = c.html;
    EXPECT_EQ(js::Write(Value(std::string(c.in)), o), c.want) << c.in;
  }
  // Keys follow the same rules.
  Value obj = Value::object();
  obj["<k>"] = 1;
  // No options are passed, so this also pins HTML escaping as the default.
  EXPECT_EQ(js::Write(obj), R"({"\u003ck\u003e":1})");
}

TEST(JsonWrite, CompactAndIndentedKeepInsertionOrder) {
  Value v = Value::object();
  v["z"] = Value::array({1, 2});
  v["a"] = Value::object();
  v["m"] = Value::array();
  v["n"] = nullptr;
  v["o"] = Value::object({{"x", true}});
  EXPECT_EQ(js::Write(v), R"({"z":[1,2],"a":{},"m":[],"n":null,"o":{"x":true}})");
  js::WriteOptions o;
  o.indent = 2;
  EXPECT_EQ(js::Write(v, o),
            "{\n  \"z\": [\n    1,\n    2\n  ],\n  \"a\": {},\n  \"m\": [],\n  \"n\": null,\n"
            "  \"o\": {\n    \"x\": true\n  }\n}");
  o.indent = 4;
  EXPECT_EQ(js::Write(Value::array({Value::array()}), o), "[\n    []\n]");
}

TEST(JsonWrite, MapSortsKeysByBytes) {
  // Bytes compare as unsigned: B is 0x42, _ is 0x5f, a is 0x61, and the Chinese key starts with
  // 0xe4, so it comes last. Compared as signed chars it would come first.
  Value m = js::Map({{"ok", true}, {"B", 1}, {"a", 2}, {"\xe4\xb8\xad", 3}, {"_", 4}});
  EXPECT_EQ(js::Write(m), "{\"B\":1,\"_\":4,\"a\":2,\"ok\":true,\"\xe4\xb8\xad\":3}");
  // Only one level is sorted: nested records keep their order.
  Value nested = Value::object();
  nested["y"] = 1;
  nested["x"] = 2;
  EXPECT_EQ(js::Write(js::Map({{"b", nested}, {"a", 0}})), R"({"a":0,"b":{"y":1,"x":2}})");
}

// ParseFirst stops after one value and ignores what follows, while Parse accepts only whitespace
// there. A value cut short, a trailing comma, a number too large for a double and a raw control
// character in a string fail both.
TEST(JsonParse, FirstValueAndRest) {
  struct Case {
    const char* in;
    bool firstOk;
    bool wholeOk;
  } cases[] = {
      {R"({"a":1})", true, true},
      {R"(  {"a":1}  )", true, true},
      {R"({"a":1} trailing garbage)", true, false},
      {R"({"a":1}{"b":2})", true, false},
      {"", false, false},
      {"   ", false, false},
      {R"({"a":)", false, false},
      {R"({"a":1,})", false, false},
      {"[1e400]", false, false},
      {"\"a\x01\"", false, false},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(js::ParseFirst(c.in, &err).has_value(), c.firstOk) << c.in;
    if (!c.firstOk) EXPECT_FALSE(err.empty()) << c.in;
    EXPECT_EQ(js::Parse(c.in).has_value(), c.wholeOk) << c.in;
  }
  auto v = js::ParseFirst(R"({"a":[1,2.5,"x",null,true]} {"b":1})");
  ASSERT_TRUE(v);
  EXPECT_EQ(js::Write(*v), R"({"a":[1,2.5,"x",null,true]})");
}

TEST(JsonParse, InvalidUtf8BecomesReplacementChar) {
  auto v = js::Parse(
      "{\"t\":\"a\xff"
      "b\"}");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["t"].get<std::string>(),
            "a\xef\xbf\xbd"
            "b");
}

TEST(JsonParse, DepthIsCapped) {
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  std::string err;
  // Only two depths are pinned, 5000 refused and 200 accepted, so the cap can move between them.
  EXPECT_FALSE(js::Parse(deep, &err));
  std::string ok(200, '[');
  ok += std::string(200, ']');
  EXPECT_TRUE(js::Parse(ok));
}

// Names match whatever their case, and the last match wins even over an exact one. With tool a,
// Tool b, tool c, an overwrite kept in the first key's place would leave b last, so a repeated key
// has to count at its later position.
TEST(JsonGet, MemberMatchingAndDuplicates) {
  struct Case {
    const char* doc;
    const char* want;
  } cases[] = {
      {R"({"tool":"a"})", "a"},
      {R"({"TOOL":"a"})", "a"},
      {R"({"Tool":"a","tool":"b"})", "b"},
      {R"({"tool":"b","Tool":"a"})", "a"},        // the last matching key counts
      {R"({"tool":"a","x":1,"tool":"c"})", "c"},  // repeated key: last value
      {R"({"tool":"a","Tool":"b","tool":"c"})", "c"},
      {R"({"toolx":"a"})", ""},
      {R"({"tool":null})", ""},
  };
  for (const auto& c : cases) {
    auto v = js::Parse(c.doc);
    ASSERT_TRUE(v) << c.doc;
    // Fresh for each row, because a missing or null member leaves it empty and still returns true.
    std::string s;
    EXPECT_TRUE(js::Get(*v, "tool", s)) << c.doc;
    EXPECT_EQ(s, c.want) << c.doc;
  }
}

TEST(JsonGet, KindsAndRanges) {
  auto v = js::Parse(R"({"i":7,"neg":-3,"f":1.0,"e":1e2,"big":9223372036854775808,
    "max":9223372036854775807,"s":"7","b":true,"n":null,"i32":2147483648,"d":2.5})");
  ASSERT_TRUE(v);
  int64_t i = -1;
  EXPECT_TRUE(js::Get(*v, "i", i));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(js::Get(*v, "neg", i));
  EXPECT_EQ(i, -3);
  EXPECT_TRUE(js::Get(*v, "max", i));
  EXPECT_EQ(i, INT64_MAX);
  // 1.0 and 1e2 are refused although they are whole numbers, because they are written in
  // floating-point form; big is INT64_MAX + 1.
  for (const char* bad : {"f", "e", "big", "s", "b", "d"}) {
    int64_t x = 42;
    EXPECT_FALSE(js::Get(*v, bad, x)) << bad;
  }
  int small = 5;
  // 2147483648 is one past the largest int, so it is refused rather than wrapped to a negative,
  // and small stays 5.
  EXPECT_FALSE(js::Get(*v, "i32", small));
  EXPECT_TRUE(js::Get(*v, "n", small));
  EXPECT_EQ(small, 5);
  EXPECT_TRUE(js::Get(*v, "absent", small));
  EXPECT_EQ(small, 5);
  double d = 0;
  EXPECT_TRUE(js::Get(*v, "i", d));
  EXPECT_EQ(d, 7.0);
  EXPECT_TRUE(js::Get(*v, "d", d));
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(js::Get(*v, "s", d));
  bool b = false;
  EXPECT_TRUE(js::Get(*v, "b", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(js::Get(*v, "i", b));
  std::string s;
  EXPECT_FALSE(js::Get(*v, "i", s));
  EXPECT_TRUE(js::Get(*v, "S", s));
  EXPECT_EQ(s, "7");

  std::optional<bool> ob;
  EXPECT_TRUE(js::Get(*v, "n", ob));
  EXPECT_FALSE(ob.has_value());
  EXPECT_TRUE(js::Get(*v, "absent", ob));
  EXPECT_FALSE(ob.has_value());
  EXPECT_TRUE(js::Get(*v, "B", ob));
  EXPECT_EQ(ob, true);
  std::optional<int64_t> oi;
  EXPECT_FALSE(js::Get(*v, "f", oi));
  EXPECT_FALSE(oi.has_value());
}

TEST(JsonGet, TargetMustBeObjectOrNull) {
  std::string s = "keep";
  EXPECT_FALSE(js::Get(Value::array({1}), "a", s));
  EXPECT_FALSE(js::Get(Value("text"), "a", s));
  EXPECT_TRUE(js::Get(Value(nullptr), "a", s));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(js::Member(Value::array(), "a"), nullptr);
}

// Write turns NaN into null; TryWrite fails instead, even when the NaN is nested, and leaves the
// output string as it was.
TEST(JsonWrite, TryWriteRefusesNonFinite) {
  Value v = Value::object({{"a", Value::array({1, std::nan("")})}});
  std::string out = "untouched";
  EXPECT_FALSE(js::TryWrite(v, &out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(js::TryWrite(Value::object({{"a", 1.5}}), &out));
  EXPECT_EQ(out, R"({"a":1.5})");
}

TEST(JsonWrite, WriteToHandsOnTheSameBytesInPieces) {
  // Long plain runs, runs broken by escapes every few bytes, and many small
  // members: each way the writer hands text on.
  std::string plain(2 << 20, 'x'), escaped;
  for (int i = 0; i < 400000; ++i) escaped += "ab\n\"<";
  Value v = Value::object();
  v["plain"] = plain;
  v["escaped"] = escaped;
  Value list = Value::array();
  for (int i = 0; i < 100000; ++i) list.push_back(Value::object({{"i", i}, {"s", "中文"}}));
  v["list"] = std::move(list);
  for (bool html : {false, true}) {
    js::WriteOptions o{2, html};
    std::string joined;
    size_t pieces = 0, largest = 0;
    ASSERT_TRUE(js::TryWriteTo(
        v, [&](std::string_view p) { joined += p, ++pieces, largest = std::max(largest, p.size()); }, o));
    EXPECT_EQ(joined, js::Write(v, o));
    EXPECT_GT(pieces, 3u);
    // The plain text is 2 MiB plus its two quotes. The escaped text adds over 2,000,000 more
    // bytes, so a writer that gathers everything into one piece fails here.
    EXPECT_LE(largest, plain.size() + 2) << "a piece should never hold more than one long run";
  }
  int calls = 0;
  EXPECT_FALSE(js::TryWriteTo(Value::array({1, std::nan("")}), [&](std::string_view) { ++calls; }));
  // The 1 ahead of the NaN must not be handed on either, so the whole value has to be checked
  // before the first piece goes out.
  EXPECT_EQ(calls, 0);
}

TEST(JsonGet, TextLists) {
  auto v = js::Parse(R"({"files":["a","b"],"none":null,"mixed":["a",1],"text":"a","empty":[]})");
  ASSERT_TRUE(v);
  std::vector<std::string> l{"keep"};
  EXPECT_TRUE(js::Get(*v, "FILES", l));
  EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(js::Get(*v, "none", l));
  EXPECT_EQ(l.size(), 2u);
  EXPECT_TRUE(js::Get(*v, "empty", l));
  EXPECT_TRUE(l.empty());
  l = {"keep"};
  // The first entry is text, but the list must not be left holding just that: it changes only when
  // every entry fits.
  EXPECT_FALSE(js::Get(*v, "mixed", l));
  EXPECT_FALSE(js::Get(*v, "text", l));
  EXPECT_EQ(l, (std::vector<std::string>{"keep"}));
}

TEST(JsonParse, LargeObjectsStayLinear) {
  // 200 000 distinct keys, then every one of them again: quadratic insertion
  // would take minutes here.
  std::string doc = "{";
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 200000; ++i) doc += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
  // The last member takes up the comma the loop leaves. Round 1 overwrites round 0, so k199999
  // ends as 1 and the size is 200,000 keys plus end.
  doc += "\"end\":true}";
  auto start = std::chrono::steady_clock::now();
  auto v = js::Parse(doc);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 200001u);
  EXPECT_EQ((*v)["k199999"], 1);
  EXPECT_LT(took, std::chrono::seconds(10));
}
