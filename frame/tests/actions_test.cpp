/*
 * Tests how one table of Action rows feeds several readers: the `ai` command dispatch, the HTTP
 * routes, and the JSON capability document with its curl examples. Several tests share the table
 * from sample(), whose handlers log into variables of the test, so a case can check both the reply
 * and what ran. The route tests start a server on a local port and send it raw requests. The last
 * test swaps the process's standard output for a file to compare the printed answers byte for
 * byte.
 */
#include "frame/actions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frame/http/tests/testutil.h"

namespace {

using hx::Action;
using hx::Actions;

// Three rows: a routed `ai` word, an `ai`-only word listed first on the
// command line, and a route the document leaves out.
Actions sample(std::vector<std::string>* ran, int* fixedMade) {
  // ran and fixedMade are captured as pointers, so they must outlive the table and every server
  // that was given its rows.
  Actions t;
  Action a;
  a.word = "scan", a.method = "POST", a.path = "/api/scan", a.desc = "扫描", a.body = R"({"dir":"D:\\x"})";
  a.params = {{"dir", "目录"}};
  // cliAt orders the command lines apart from the table: this row comes first in the table but
  // second here, behind schema with 0.
  a.cli = "x ai scan --dir D", a.cliDesc = "扫描", a.cliAt = 1;
  a.ai = [ran](const std::vector<std::string>& rest) {
    ran->push_back("scan:" + (rest.empty() ? std::string() : rest[0]));
    return 0;
  };
  a.route = [](const hx::http::Request& r, hx::http::Response& w) { w.Body("scanned " + r.body); };
  t.push_back(a);

  a = {};
  a.word = "schema", a.cli = "x ai schema", a.cliDesc = "清单", a.cliAt = 0;
  a.ai = [ran](const std::vector<std::string>&) {
    ran->push_back("schema");
    return 3;
  };
  t.push_back(a);

  a = {};
  // undocumented keeps this row, example and all, out of the endpoints, but its route is still
  // served.
  a.path = "/api/ping", a.undocumented = true, a.example = "unused";
  a.fixed = [fixedMade](hx::http::Response& w) {
    ++*fixedMade;
    w.Body("pong");
  };
  t.push_back(a);
  return t;
}

TEST(Actions, AiDispatchRunsTheWordOrSaysWhatIsMissing) {
  std::vector<std::string> ran;
  int made = 0;
  const Actions t = sample(&ran, &made);
  std::vector<std::string> said;
  hx::AiDispatch d;
  // The codes 1 and 2 differ from the handlers' 0 and 3, so each result below tells which callback
  // answered.
  d.missing = [&] {
    said.push_back("missing");
    return 1;
  };
  d.unknown = [&](const std::string& w, const std::vector<std::string>&) {
    said.push_back("unknown " + w);
    return 2;
  };
  EXPECT_EQ(hx::RunAi(t, d, {"scan", "--dir", "D"}), 0);
  EXPECT_EQ(hx::RunAi(t, d, {"schema"}), 3);
  EXPECT_EQ(hx::RunAi(t, d, {}), 1);
  EXPECT_EQ(hx::RunAi(t, d, {"SCAN"}), 2);  // words are exact
  EXPECT_EQ(hx::RunAi(t, d, {"ping"}), 2);  // a route without a word is no command
  EXPECT_EQ(ran, (std::vector<std::string>{"scan:--dir", "schema"}));
  EXPECT_EQ(said, (std::vector<std::string>{"missing", "unknown SCAN", "unknown ping"}));
  EXPECT_EQ(hx::AiWordsJoined(t, " / "), "schema / scan");  // command-line order
}

TEST(Actions, DocumentListsRoutesInTableOrderAndLinesInTheirOwn) {
  std::vector<std::string> ran;
  int made = 0;
  const Actions t = sample(&ran, &made);
  // cmdQuoted puts a backslash before each quote and leaves the two backslashes of D:\\x alone;
  // json::Write then escapes the whole once more, which gives the long runs below.
  auto example = [](std::string_view m, std::string_view p, std::string_view b) {
    return std::string(m) + " " + std::string(p) + " " + hx::cmdQuoted(b);
  };
  hx::DocForm form;
  EXPECT_EQ(hx::json::Write(hx::EndpointsOf(t, example, form)),
            R"([{"method":"POST","path":"/api/scan","desc":"扫描","params":{"dir":"目录"},)"
            R"("example":"POST /api/scan \"{\\\"dir\\\":\\\"D:\\\\x\\\"}\""}])");
  EXPECT_EQ(hx::json::Write(hx::CliOf(t)),
            R"([{"cmd":"x ai schema","desc":"清单"},{"cmd":"x ai scan --dir D","desc":"扫描"}])");
  // PathsOf counts undocumented rows too, while EndpointsOf above and EntriesOf below leave them
  // out; the row without a path appears in none of them.
  EXPECT_EQ(hx::PathsOf(t), (std::vector<std::string>{"/api/scan", "/api/ping"}));
  auto own = [](const Action& a) { return hx::json::Value(std::string(a.method) + " " + a.path); };
  EXPECT_EQ(hx::json::Write(hx::EntriesOf(t, own)), R"(["POST /api/scan"])");
}

TEST(Actions, TheDocumentsHeadInRecordOrAlphabeticalOrder) {
  std::vector<std::string> ran;
  int made = 0;
  const Actions t = sample(&ran, &made);
  auto example = [](std::string_view m, std::string_view p, std::string_view) {
    return std::string(m) + " " + std::string(p);
  };
  hx::DocHead head{.app = "禾岫示例", .exe = "hx-x", .port = 9000, .version = "1.0", .desc = "示例"};
  const std::string entries =
      R"("endpoints":[{"method":"POST","path":"/api/scan","desc":"扫描","params":{"dir":"目录"},)"
      R"("example":"POST /api/scan"}],"cli":[{"cmd":"x ai schema","desc":"清单"},)"
      R"({"cmd":"x ai scan --dir D","desc":"扫描"}])";
  EXPECT_EQ(
      hx::json::Write(hx::CapabilityDoc(head, t, example, {}, {{"tools", 2}})),
      R"({"app":"禾岫示例","exe":"hx-x","port":9000,"version":"1.0","desc":"示例",)" + entries + R"(,"tools":2})");

  // Now the extra key is sorted in with the rest, so ok lands between exe and port. An empty array
  // still gives "endpoints":[], while a null cli gives no key.
  head.order = hx::DocOrder::Alphabetical;
  EXPECT_EQ(hx::json::Write(hx::CapabilityDoc(head, hx::json::Value::array(), nullptr, {{"ok", true}})),
            R"({"app":"禾岫示例","desc":"示例","endpoints":[],"exe":"hx-x","ok":true,"port":9000,"version":"1.0"})");

  // Unset keys are left out, as in the documents whose head is their own.
  EXPECT_EQ(hx::json::Write(hx::CapabilityDoc(hx::DocHead{.app = "hx-y"}, nullptr, nullptr, {{"label", "y"}})),
            R"({"app":"hx-y","label":"y"})");
}

TEST(Actions, RoutesServeHandlersAndAFixedReplyMadeOnce) {
  std::vector<std::string> ran;
  int made = 0;
  const Actions t = sample(&ran, &made);
  // The routes go in through the callback that gets the server; the port is known only from
  // s.port(), so the Host header is built after the start.
  hx::testing::Running s({}, [&](hx::http::Server& srv) { hx::AddRoutes(srv, t); });
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  // Two requests, each on its own connection, so that made can tell a reply made once from one
  // made per request.
  for (int i = 0; i < 2; ++i) {
    hx::testing::Raw r(s.port());
    ASSERT_TRUE(r.Send("GET /api/ping HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_NE(r.Reply().find("\r\n\r\npong"), std::string::npos);
  }
  hx::testing::Raw r(s.port());
  ASSERT_TRUE(r.Send("POST /api/scan HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab"));
  EXPECT_NE(r.Reply().find("\r\n\r\nscanned ab"), std::string::npos);
  EXPECT_EQ(made, 1);
}

// A route the table documents with a method other than GET changes
// something whatever method reaches it: a page on another port of this
// machine may not run it with a plain GET (an <img> of it).
TEST(Actions, RoutesDocumentedAsChangingRefuseOtherPagesOnEveryMethod) {
  Actions t;
  Action a;
  auto ok = [](const hx::http::Request&, hx::http::Response& w) { w.Body("ok"); };
  a.method = "POST", a.path = "/api/export/json", a.route = ok;
  t.push_back(a);
  a = {};
  a.path = "/api/todos/", a.undocumented = true, a.route = ok;
  t.push_back(a);
  a = {};
  a.method = "DELETE", a.path = "/api/todos/{id}";
  t.push_back(a);
  a = {};
  a.path = "/api/list", a.route = ok;
  t.push_back(a);
  EXPECT_EQ(hx::ChangingPaths(t), (std::set<std::string>{"/api/export/json", "/api/todos/"}));

  hx::testing::Running s({}, [&](hx::http::Server& srv) { hx::AddRoutes(srv, t); });
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  // Every case is sent as GET. same-site stands for a page on another port: it is refused on the
  // changing paths but may read /api/list, which refuses cross-site. An empty site sends no
  // header, as a client that is no browser would, and is served.
  struct Case {
    const char* target;
    const char* site;
    int status;
  } cases[] = {
      {"/api/export/json", "same-site", 403}, {"/api/export/json", "same-origin", 200},
      {"/api/export/json", "", 200},          {"/api/todos/3", "same-site", 403},
      {"/api/list", "same-site", 200},        {"/api/list", "cross-site", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.site);
    hx::testing::Raw r(s.port());
    std::string mark = *c.site ? std::string("Sec-Fetch-Site: ") + c.site + "\r\n" : "";
    ASSERT_TRUE(r.Send(std::string("GET ") + c.target + " HTTP/1.1\r\n" + host + mark + "\r\n"));
    EXPECT_EQ(hx::testing::StatusOf(r.Reply()), c.status);
  }
}

TEST(Actions, CurlExamplesInTheirThreeForms) {
  struct Case {
    hx::CurlForm form;
    const char* method;
    const char* want;
  } cases[] = {
      {hx::CurlForm::HeaderBodyUrl, "GET", "curl.exe http://h/api/x"},
      {hx::CurlForm::HeaderBodyUrl, "POST",
       R"(curl.exe -X POST -H "Content-Type: application/json" -d "{\"a\":1}" http://h/api/x)"},
      {hx::CurlForm::UrlHeaderBody, "POST",
       R"(curl.exe -X POST http://h/api/x -H "Content-Type: application/json" -d "{\"a\":1}")"},
      {hx::CurlForm::BodyUrl, "POST", R"(curl.exe -X POST -d "{\"a\":1}" http://h/api/x)"},
      {hx::CurlForm::UrlHeaderBody, "DELETE",
       R"(curl.exe -X DELETE http://h/api/x -H "Content-Type: application/json" -d "{\"a\":1}")"},
  };
  // GET drops the method, the header and the body even though a body is passed; DELETE keeps all
  // three. BodyUrl leaves the header out.
  for (const Case& c : cases) EXPECT_EQ(hx::CurlExamples("http://h", c.form)(c.method, "/api/x", R"({"a":1})"), c.want);
}

TEST(Actions, WordsServedByOneRunnerKeepTheirOrder) {
  Actions t;
  std::vector<std::string> ran;
  // One runner serves both words, so it gets the word as its first argument; rest counts only what
  // follows, hence list:2 for --a b.
  hx::AddAiWords(t, {{"add", "x ai add", "加"}, {"list", "x ai list", "列"}},
                 [&](const std::string& w, const std::vector<std::string>& rest) {
                   ran.push_back(w + ":" + std::to_string(rest.size()));
                   return 0;
                 });
  hx::AiDispatch d;
  d.missing = [] { return 1; };
  d.unknown = [](const std::string&, const std::vector<std::string>&) { return 2; };
  EXPECT_EQ(hx::RunAi(t, d, {"list", "--a", "b"}), 0);
  EXPECT_EQ(hx::RunAi(t, d, {"add"}), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"list:2", "add:0"}));
  EXPECT_EQ(hx::json::Write(hx::CliOf(t)), R"([{"cmd":"x ai add","desc":"加"},{"cmd":"x ai list","desc":"列"}])");
}

}  // namespace

namespace {

// What fn printed on standard output (a file stands in for it).
std::string Printed(const std::function<void()>& fn) {
  wchar_t dir[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // With 0 as its number GetTempFileNameW creates the file under an unused name; CREATE_ALWAYS
  // then reopens and empties it.
  GetTempFileNameW(dir, L"hxa", 0, path);
  // Opened for reading as well, since the same handle is rewound and read after fn has written
  // through it.
  HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, f);
  fn();
  SetStdHandle(STD_OUTPUT_HANDLE, old);
  SetFilePointer(f, 0, nullptr, FILE_BEGIN);
  // At most 4096 bytes come back; longer output would be cut.
  std::string out(1 << 12, '\0');
  DWORD n = 0;
  ReadFile(f, out.data(), DWORD(out.size()), &n, nullptr);
  out.resize(n);
  CloseHandle(f);
  DeleteFileW(path);
  return out;
}

}  // namespace

// The shared rows read in the document as a hand-written row did, and the
// usual entry answers a missing or unknown word in the form it sets.
TEST(Actions, SharedRowsAndTheUsualEntry) {
  Actions t;
  t.push_back(hx::BrowseRow("http://127.0.0.1:1", nullptr));
  Action schema = hx::SchemaRow(hx::kSchemaDesc, "x ai schema", hx::kSchemaCliDesc, 2);
  schema.ai = hx::PrintsDoc([] { return hx::json::Map({{"a", 1}}); });
  t.push_back(schema);
  t.push_back(hx::SchemaRow(hx::kSchemaDescShort));  // a second document row, routed only
  // Shows which rows ask for an example: both schema rows answer "made", while the browse row
  // builds its own from the address it was given.
  auto made = [](std::string_view, std::string_view, std::string_view) { return std::string("made"); };
  EXPECT_EQ(
      hx::json::Write(hx::EndpointsOf(t, made, {})),
      R"([{"method":"GET","path":"/api/browse","desc":"浏览本机目录/文件列表（供界面选择路径）；不带 path 返回盘符列表",)"
      R"("params":{"path":"目录路径（GET 查询参数，可省略）"},"example":"curl.exe \"http://127.0.0.1:1/api/browse?path=D:/\""},)"
      R"({"method":"GET","path":"/api/ai/schema","desc":"机器可读能力清单（本 JSON）","params":{},"example":"made"},)"
      R"({"method":"GET","path":"/api/ai/schema","desc":"本能力清单（JSON）","params":{},"example":"made"}])");
  EXPECT_EQ(hx::json::Write(hx::CliOf(t)), R"([{"cmd":"x ai schema","desc":"输出能力清单 JSON"}])");

  hx::AiEntry e;
  e.form.indent = 0;
  // The first list goes into the answer for a missing word, the second into the one for an unknown
  // word.
  e.dispatch = hx::UsualAiTexts("schema / b", "schema / b / c");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
  } cases[] = {
      {{"schema", "--x"}, 0, "{\"a\":1}\n"},
      {{}, 1, "{\"error\":\"缺少子命令，可用: schema / b\",\"ok\":false}\n"},
      {{"Schema"}, 1, "{\"error\":\"未知子命令: Schema（可用: schema / b / c）\",\"ok\":false}\n"},
  };
  for (const Case& c : cases) {
    int code = -1;
    EXPECT_EQ(Printed([&] { code = hx::AiMain(t, e, c.args); }), c.out);
    EXPECT_EQ(code, c.code);
  }
  // The toolbox's form of the same answers.
  e.dispatch = hx::BarAiTexts({"a", "b"});
  EXPECT_EQ(Printed([&] { hx::AiMain(t, e, {}); }), "{\"error\":\"缺少子命令：a | b\",\"ok\":false}\n");
  // Only the unknown word is named; the d after it is not repeated.
  EXPECT_EQ(Printed([&] {
              hx::AiMain(t, e, {"c", "d"});
            }),
            "{\"error\":\"未知子命令: c（可用：a b）\",\"ok\":false}\n");
  // AiMain was run with a form of its own, and the form is shared by the process, so the default
  // is put back for tests that run later.
  hx::SetAiForm({});
}
