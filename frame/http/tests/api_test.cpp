/*
 * Pins the exact statuses, body text and headers that the JSON, path id and folder listing helpers
 * produce, calling them directly on hand-built Request and Response values with no server or
 * socket. The tests of body reading share one path: Into binds a record to a decoder, the helper
 * under test runs that decoder on the parsed body, and the test then checks both the record and
 * the reply. Expected messages are compared as text, so rewording one in the helpers breaks a test
 * here. The browse tests touch the real file system and expect Windows drive paths.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "frame/http/api.h"

namespace {

using namespace hx::http;
namespace json = hx::json;

// The shape of a typical route record: a text, an optional flag, a flag.
struct ToolReq {
  std::string tool;
  // Stays unset for a missing key and for an explicit null, so a route can tell "not given" from
  // false.
  std::optional<bool> enabled;
  bool open = false;
};

// The decoder holds a reference, so the record must outlive it. Fields are stored in order and the
// first failure stops the chain, which means a refused body can leave earlier fields already
// written. The error text is left unset.
Decoder Into(ToolReq& r) {
  return [&r](const json::Value& v, std::string*) {
    return json::Get(v, "tool", r.tool) && json::Get(v, "enabled", r.enabled) && json::Get(v, "open", r.open);
  };
}

Request Req(std::string method, std::string body, bool truncated = false) {
  Request r;
  r.method = std::move(method);
  r.body = std::move(body);
  r.bodyTruncated = truncated;
  return r;
}

TEST(WriteJSON, SendsOneDocumentAndALineFeed) {
  const json::Value v = json::Map({{"ok", true}, {"msg", "<a&b>"}, {"n", 12.25}});
  struct Case {
    // Its members in the rows are the status, HTML escaping and the indent width. A default one
    // keeps a status set earlier (503 stays 503), while an explicit 404 replaces it.
    JSONReply opt;
    int before;  // status the handler set earlier, 0 for none
    int status;
    const char* body;
  } cases[] = {
      {{}, 0, 200, "{\"msg\":\"\\u003ca\\u0026b\\u003e\",\"n\":12.25,\"ok\":true}\n"},
      {{}, 503, 503, "{\"msg\":\"\\u003ca\\u0026b\\u003e\",\"n\":12.25,\"ok\":true}\n"},
      {{404, true, 0}, 503, 404, "{\"msg\":\"\\u003ca\\u0026b\\u003e\",\"n\":12.25,\"ok\":true}\n"},
      {{200, false, 0}, 0, 200, "{\"msg\":\"<a&b>\",\"n\":12.25,\"ok\":true}\n"},
      {{400, false, 2}, 0, 400, "{\n  \"msg\": \"<a&b>\",\n  \"n\": 12.25,\n  \"ok\": true\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Response w;
    w.Header("content-type", "text/html");  // replaced, not doubled
    if (c.before) w.Status(c.before);
    writeJSON(w, v, c.opt);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.body);
    EXPECT_EQ(w.GetHeader("Content-Type"), "application/json; charset=utf-8");
    // The name was first set in lower case, so a count of 1 shows that header names match whatever
    // their case.
    EXPECT_EQ(w.headers().size(), 1u);
  }
}

TEST(ReadReq, DecodesTheFirstValueOrAnswersTheFixedErrors) {
  // Both long bodies exceed 1 MiB. The padded one has its whole value in the first 12 bytes and
  // passes; the one holding this string has 9 bytes before it, so a cut at 1 MiB falls inside the
  // text and leaves it unclosed.
  const std::string big(1 << 20, 'x');
  struct Case {
    const char* name;
    Request req;
    int status;  // 0: accepted
    const char* tool;
    std::optional<bool> enabled;
  } cases[] = {
      {"post", Req("POST", R"({"tool":"clip","enabled":true})"), 0, "clip", true},
      {"put", Req("PUT", R"({"tool":"clip"})"), 0, "clip", std::nullopt},
      {"key in capitals", Req("POST", R"({"TOOL":"clip"})"), 0, "clip", std::nullopt},
      {"null leaves unset", Req("POST", R"({"tool":"a","enabled":null})"), 0, "a", std::nullopt},
      {"last duplicate counts", Req("POST", R"({"tool":"a","tool":"b"})"), 0, "b", std::nullopt},
      {"only the first value", Req("POST", R"({"tool":"a"} {"tool":"b"} junk)"), 0, "a", std::nullopt},
      {"unknown keys ignored", Req("POST", R"({"other":[1,2],"tool":"a"})"), 0, "a", std::nullopt},
      {"null body value", Req("POST", "null"), 0, "", std::nullopt},
      {"value then padding past the cap", Req("POST", R"({"tool":"a"})" + std::string(1 << 20, ' ')), 0, "a",
       std::nullopt},
      {"get", Req("GET", R"({"tool":"a"})"), 405, "", std::nullopt},
      {"delete", Req("DELETE", ""), 405, "", std::nullopt},
      {"lower-case method", Req("post", R"({"tool":"a"})"), 405, "", std::nullopt},
      {"empty", Req("POST", ""), 400, "", std::nullopt},
      {"blank", Req("POST", "  \n"), 400, "", std::nullopt},
      {"array", Req("POST", "[]"), 400, "", std::nullopt},
      {"text", Req("POST", "\"tool\""), 400, "", std::nullopt},
      {"syntax", Req("POST", R"({"tool":)"), 400, "", std::nullopt},
      {"wrong kind", Req("POST", R"({"open":"yes"})"), 400, "", std::nullopt},
      {"cut at the limit", Req("POST", R"({"tool":")" + big + "\"}"), 400, "", std::nullopt},
      {"cut by the server", Req("POST", R"({"tool":"ab)", true), 400, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a value left by an earlier row cannot satisfy this one.
    ToolReq r;
    Response w;
    bool ok = readReq(w, c.req, Into(r));
    EXPECT_EQ(ok, c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(r.tool, c.tool);
      EXPECT_EQ(r.enabled, c.enabled);
      // Success leaves the reply untouched for the handler to fill; after a failure the reply is
      // already complete.
      EXPECT_TRUE(w.body().empty());
    } else {
      EXPECT_EQ(w.status(), c.status);
      // Empty, malformed, wrongly typed and cut bodies share one fixed text, without the parser's
      // detail.
      EXPECT_EQ(w.body(), c.status == 405 ? "仅支持 POST/PUT\n" : "参数错误：请求体应为 JSON\n");
      EXPECT_EQ(w.GetHeader("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(ReadReq, OtherProgramsForm) {
  ReadReqOptions o;
  o.allowPut = false;
  // Room for the 2 MiB text below, which the default options would cut.
  o.limit = 4 << 20;
  o.methodMsg = "仅支持 POST";
  o.badBodyMsg = "参数错误";
  ToolReq r;
  Response w;
  EXPECT_FALSE(readReq(w, Req("PUT", "{}"), Into(r), o));
  EXPECT_EQ(w.status(), 405);
  // The option's text has no line feed; the reply adds it.
  EXPECT_EQ(w.body(), "仅支持 POST\n");
  Response w2;
  EXPECT_TRUE(readReq(w2, Req("POST", R"({"tool":")" + std::string(2 << 20, 'y') + "\"}"), Into(r), o));
  EXPECT_EQ(r.tool.size(), size_t(2 << 20));
  Response w3;
  EXPECT_FALSE(readReq(w3, Req("POST", "[1]"), Into(r), o));
  EXPECT_EQ(w3.body(), "参数错误\n");
}

// An empty string means success. The requests use GET to show that the method plays no part.
TEST(ReadJSON, ReturnsTheDecoderErrorWithoutMethodCheck) {
  struct Case {
    const char* name;
    std::string body;
    // A byte limit, then whether the whole body must be one value. With a limit of 10, the 22-byte
    // body is cut to {"tool":"a and fails; 0 does not cut the body to nothing.
    ReadJSONOptions opt;
    bool ok;
    const char* tool;
  } cases[] = {
      {"two objects: the first counts", R"({"tool":"a"}{"tool":"b"})", {}, true, "a"},
      {"empty body", "", {}, false, ""},
      {"cut at its own limit", R"({"tool":"abcdefghijk"})", {10, false}, false, ""},
      {"whole body: trailing text", R"({"tool":"a"} x)", {0, true}, false, ""},
      {"whole body: trailing blanks", "{\"tool\":\"a\"}\n", {0, true}, true, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolReq r;
    std::string err = readJSON(Req("GET", c.body), Into(r), c.opt);
    EXPECT_EQ(err.empty(), c.ok) << err;
    // For trailing text in whole-body mode the record must still be empty: the check comes before
    // the decoder stores anything.
    EXPECT_EQ(r.tool, c.tool);
  }
}

TEST(ReadPostJSON, OtherMethodsAndBadBodiesReachTheRoutesOwnFail) {
  struct Case {
    const char* method;
    std::string body;
    bool ok;
    int status;  // what fail saw, 0 for no call
    const char* msgStart;
  } cases[] = {
      {"POST", R"({"tool":"a"})", true, 0, ""},
      {"GET", R"({"tool":"a"})", false, 405, "仅支持 POST 请求"},
      {"POST", "{", false, 400, "请求体不是合法 JSON: "},
      {"POST", R"({"tool":1})", false, 400, "请求体不是合法 JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body);
    ToolReq r;
    // Stays 0 unless fail runs, which also lets the callback detect a second call.
    int status = 0;
    std::string msg;
    bool ok = readPostJSON(Req(c.method, c.body), Into(r), {}, [&](int s, const std::string& m) {
      EXPECT_EQ(status, 0) << "fail called twice";
      status = s;
      msg = m;
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(status, c.status);
    // A prefix test: the detail after the colon depends on the parser or decoder, so just the
    // start is fixed. The 405 text has no detail and is compared whole below.
    EXPECT_EQ(msg.rfind(c.msgStart, 0), 0u) << msg;
    if (c.status == 405) EXPECT_EQ(msg, c.msgStart);
  }
}

// The status is chosen from the message text alone: one saying that a thing does not exist gives
// 404, the others 400, even an empty one.
TEST(StatusForErr, NotFoundOnlyForMissingThings) {
  EXPECT_EQ(statusForErr("提醒不存在: id=42"), 404);
  EXPECT_EQ(statusForErr("标题不能为空"), 400);
  EXPECT_EQ(statusForErr(""), 400);
}

TEST(PathID, TakesThePositiveIdAfterThePrefix) {
  struct Case {
    std::string path;
    std::optional<int64_t> id;
    const char* msg;
  } cases[] = {
      {"/api/reminders/7", 7, ""},
      {"/api/reminders/+7", 7, ""},
      {"/api/reminders/007", 7, ""},
      {"/api/reminders/9223372036854775807", INT64_MAX, ""},
      {"/api/reminders/0", std::nullopt, "提醒编号无效: \"0\"\n"},
      {"/api/reminders/-3", std::nullopt, "提醒编号无效: \"-3\"\n"},
      {"/api/reminders/", std::nullopt, "提醒编号无效: \"\"\n"},
      {"/api/reminders/7/x", std::nullopt, "路径无效: \"7/x\"\n"},
      {"/api/reminders/9223372036854775808", std::nullopt, "提醒编号无效: \"9223372036854775808\"\n"},
      {"/api/reminders/ 7", std::nullopt, "提醒编号无效: \" 7\"\n"},
      {"/api/reminders/a\"b\\", std::nullopt, "提醒编号无效: \"a\\\"b\\\\\"\n"},
      {"/api/reminders/中\x01\t\x7f", std::nullopt, "提醒编号无效: \"中\\x01\\t\\x7f\"\n"},
      {"/api/reminders/\xff\xc2\xa0\xe2\x80\xa8", std::nullopt, "提醒编号无效: \"\\xff\\u00a0\\u2028\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request r;
    r.path = c.path;
    Response w;
    auto id = pathID(w, r, "/api/reminders/");
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(w.body(), c.msg);
    if (!c.id) EXPECT_EQ(w.status(), 400);
  }
}

TEST(PathID, SignedFormWithoutTheExtraChecks) {
  PathIDOptions o;
  // With the slash check off, "7/x" reaches the number parsing and fails there, so it gets the id
  // message instead of the path one.
  o.rejectSlash = false;
  o.positiveOnly = false;
  o.badIDMsg = "待办编号无效: ";
  for (auto [rest, want] : {std::pair<const char*, int64_t>{"-3", -3}, {"0", 0}, {"12", 12}}) {
    Request r;
    r.path = std::string("/api/todos/") + rest;
    Response w;
    EXPECT_EQ(pathID(w, r, "/api/todos/", o), want);
  }
  Request r;
  r.path = "/api/todos/7/x";
  Response w;
  EXPECT_EQ(pathID(w, r, "/api/todos/", o), std::nullopt);
  EXPECT_EQ(w.body(), "待办编号无效: \"7/x\"\n");
}

}  // namespace

#include "frame/tests/testdir.h"

namespace {

// The path enters the query unescaped, so it must hold no characters special to a query, such as &
// or %. Error replies are parsed too and must also be JSON.
hx::json::Value Browse(const std::string& path, int* status) {
  hx::http::Request r;
  r.method = "GET";
  r.query = "path=" + path;
  hx::http::Response w;
  hx::http::apiBrowse(r, w);
  *status = w.status();
  return hx::json::Value::parse(w.body());
}

}  // namespace

TEST(ApiBrowse, ListsFoldersAndFilesInTheirOrders) {
  hx::testing::TempDir d;
  for (const char* f : {"C", "b", "empty"}) std::filesystem::create_directory(d.path() / f);
  d.write("b.txt", "12345");
  d.write("C.txt", "");
  int status = 0;
  auto v = Browse(d.str(), &status);
  ASSERT_EQ(status, 200) << v.dump();
  // Folders sort by byte value, so C (0x43) precedes b (0x62); files ignore case, so b.txt
  // precedes C.txt.
  EXPECT_EQ(v["dirs"], hx::json::Value::parse(R"(["C","b","empty"])"));
  ASSERT_EQ(v["files"].size(), 2u);
  EXPECT_EQ(v["files"][0]["name"], "b.txt");
  EXPECT_EQ(v["files"][0]["size"], 5);
  // The time differs on each run, so just its length is checked.
  EXPECT_EQ(v["files"][0]["mtime"].get<std::string>().size(), 16u);
  EXPECT_EQ(v["files"][1]["name"], "C.txt");
  EXPECT_EQ(v["path"], d.str());
  EXPECT_FALSE(v["parent"].get<std::string>().empty());

  // A trailing backslash is dropped from the path reported back.
  EXPECT_EQ(Browse(d.str() + "\\", &status)["path"], d.str());
  auto empty = Browse(d.file("empty"), &status);
  // An empty folder gives null for both lists, not empty arrays, and callers must accept that.
  EXPECT_TRUE(empty["dirs"].is_null());
  EXPECT_TRUE(empty["files"].is_null());

  // Needs a C: drive on the machine that runs the test.
  auto root = Browse("C:\\", &status);
  EXPECT_EQ(root["parent"], "");
  auto drives = Browse("", &status);
  EXPECT_NE(std::find(drives["drives"].begin(), drives["drives"].end(), "C:\\"), drives["drives"].end());

  // A file is refused with the same message as a missing path.
  auto file = Browse(d.file("b.txt"), &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(file["error"], "路径不存在或不是目录: " + d.file("b.txt"));
  EXPECT_EQ(file["ok"], false);
}

TEST(ApiBrowse, FailureObjectWithoutOk) {
  hx::http::Request r;
  r.method = "POST";
  // The escape decodes to one backslash, which JSON doubles again in the expected body. Comparing
  // the whole body proves that no "ok" member is left.
  r.query = "path=Q:%5Cnone";
  hx::http::Response w;
  hx::http::BrowseOptions o;
  o.failOk = false;
  hx::http::apiBrowseWith(r, w, o);
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(w.body(), "{\"error\":\"路径不存在或不是目录: Q:\\\\none\"}\n");
}
