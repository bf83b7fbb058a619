/*
 * Checks the command-line side of the to-do program without a network. aiRequestFor turns words
 * into a method, path and body or an error; aiMain runs a command through an AiIO whose http and
 * writeLine are lambdas here, so the tests choose the reply and collect the output; aiSchema
 * builds the self-description for a given port.
 */
#include <gtest/gtest.h>

#include "channel.h"
#include "frame/json.h"

using namespace hx::todo;

namespace {

// A request without a body holds a null value; it becomes "" so that the table can leave the body
// column empty.
std::string bodyOf(const AiRequest& r) { return r.body.is_null() ? "" : hx::json::Write(r.body); }

}  // namespace

// The table fixes how input is cleaned. add trims the title but keeps the note's spaces, and "
// 工作,,紧急 " becomes three tags with an empty one in the middle. --today counts when another option
// follows it; with the value "yes" it is left out of the body. A blank --view is dropped, and a
// space in --q is sent as %20. edit keeps the title's spaces, and CLEAR as the due date is sent as
// "". done goes to the toggle path, while undone sets done to false explicitly.
TEST(TodoAi, RequestsOfTheActions) {
  struct Case {
    std::vector<std::string> words;
    std::string method, path, body;
  } cases[] = {
      {{"add", "--title", " 写周报 ", "--today", "--priority", " high ", "--tags", " 工作,,紧急 "},
       "POST",
       "/api/todos",
       R"({"note":"","priority":"high","tags":["工作","","紧急"],"title":"写周报","today":true})"},
      {{"add", "--title", "a", "--today", "yes", "--note", " n "},
       "POST",
       "/api/todos",
       R"({"note":" n ","title":"a"})"},
      {{"list", "--q", "周 报", "--view", " "}, "GET", "/api/todos?q=%E5%91%A8%20%E6%8A%A5", ""},
      {{"list", "--view", "today"}, "GET", "/api/todos?view=today", ""},
      {{"list"}, "GET", "/api/todos", ""},
      {{"done", "--id", " 7 "}, "POST", "/api/toggle/7", ""},
      {{"undone", "--id", "3"}, "PUT", "/api/todos/3", R"({"done":false})"},
      {{"edit", "--id", "3", "--due", "CLEAR"}, "PUT", "/api/todos/3", R"({"due":""})"},
      {{"edit", "--id", "3", "--title", " x ", "--due", "2026-11-01"},
       "PUT",
       "/api/todos/3",
       R"({"due":"2026-11-01","title":" x "})"},
      {{"del", "--id", "4"}, "DELETE", "/api/todos/4", ""},
      {{"feed"}, "POST", "/api/pet/feed", R"({"food":"fish"})"},
      {{"feed", "--food", " milk "}, "POST", "/api/pet/feed", R"({"food":"milk"})"},
      {{"stats"}, "GET", "/api/stats", ""},
      {{"hide"}, "POST", "/api/pet/hide", ""},
  };
  for (const Case& c : cases) {
    AiRequest r = aiRequestFor(c.words);
    EXPECT_EQ(r.err, "") << c.words[0];
    EXPECT_EQ(r.method + " " + r.path + " " + bodyOf(r), c.method + " " + c.path + " " + c.body) << c.words[0];
  }
}

TEST(TodoAi, RefusalsBeforeAnyRequest) {
  const std::string all = "add / list / done / undone / edit / del / stats / pet / feed / show / hide / schema";
  struct Case {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{}, "缺少子命令，可用: " + all},
      {{"nap"}, "未知子命令: nap（可用: " + all + "）"},
      {{"add", "--title", "  "}, "add 需要 --title 标题"},
      {{"done", "--id", "0"}, "done 需要 --id 数字编号: 编号无效: \"0\""},
      {{"del"}, "del 需要 --id 数字编号: 编号无效: \"\""},
      {{"undone", "--id", "x"}, "undone 需要 --id 数字编号: 编号无效: \"x\""},
      {{"edit", "--id", "2"}, "edit 需要至少一个修改字段: --title / --priority / --due / --note"},
  };
  for (const Case& c : cases) EXPECT_EQ(aiRequestFor(c.words).err, c.err);

  int calls = 0;
  std::vector<std::string> out;
  AiIO io;
  // Counts the requests, so the checks below can tell a refusal made beforehand from a failed
  // connection.
  io.http = [&](int, const std::string&, const std::string&, const std::string*) {
    calls++;
    return hx::http::ClientResult{};
  };
  io.writeLine = [&](const std::string& s) { out.push_back(s); };
  EXPECT_EQ(aiMain({"edit", "--id", "2"}, io), 1);
  EXPECT_EQ(calls, 0);
  // 70000 is above the highest TCP port, 65535, and is refused before a request is made.
  EXPECT_EQ(aiMain({"stats", "--port", "70000"}, io), 1);
  EXPECT_EQ(calls, 0);
  // With no --port the environment's value is used, which the 9999 in the message shows. The
  // default ClientResult stands for a server that could not be reached.
  io.portEnv = "9999";
  EXPECT_EQ(aiMain({"stats"}, io), 1);
  EXPECT_EQ(out.back(),
            "{\n  \"error\": \"无法连接禾岫宠物待办服务（127.0.0.1:9999），请先启动 hx-todo\",\n  \"ok\": false\n}");
}

TEST(TodoAi, RepliesPrintedAsTheyCame) {
  std::vector<std::string> out;
  int status = 200;
  std::string body;
  AiIO io;
  io.http = [&](int port, const std::string&, const std::string&, const std::string*) {
    hx::http::ClientResult r;
    // Only port 9730 answers, so these runs also check the default port. status and body are
    // captured by reference, and each step below sets the next reply.
    r.ok = port == 9730;
    r.status = status;
    r.body = body;
    return r;
  };
  io.writeLine = [&](const std::string& s) { out.push_back(s); };
  body = "{\"ok\":true}\n\n";
  EXPECT_EQ(aiMain({"pet"}, io), 0);
  EXPECT_EQ(out.back(), "{\"ok\":true}");
  // An error reply that is plain text is trimmed and wrapped in the JSON error form, with exit
  // code 1.
  status = 404, body = " 待办不存在: id=7\n";
  EXPECT_EQ(aiMain({"done", "--id", "7"}, io), 1);
  EXPECT_EQ(out.back(), "{\n  \"error\": \"待办不存在: id=7\",\n  \"ok\": false\n}");
  // With an empty body there is nothing to quote, so the message names the HTTP status instead.
  status = 500, body = "";
  EXPECT_EQ(aiMain({"pet"}, io), 1);
  EXPECT_NE(out.back().find("请求失败（HTTP 500）"), std::string::npos);
}

TEST(TodoAi, SchemaDocument) {
  // A port other than the default 9730, so the examples below show that the argument is used.
  hx::json::Value d = aiSchema(9731);
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "exe", "port", "version", "desc", "endpoints", "cli"}));
  // Asserted, not just expected, because the lines below index into the array.
  ASSERT_EQ(d["endpoints"].size(), 12u);
  ASSERT_EQ(d["cli"].size(), 13u);
  EXPECT_EQ(hx::json::Write(d["endpoints"][0]["params"]), "{}");
  EXPECT_EQ(d["endpoints"][1]["example"], "curl.exe \"http://127.0.0.1:9731/api/todos?view=today\"");
  EXPECT_EQ(d["endpoints"][2]["example"],
            "curl.exe -X POST -H \"Content-Type: application/json\" -d "
            "\"{\\\"title\\\":\\\"写周报\\\",\\\"priority\\\":\\\"high\\\",\\\"due\\\":\\\"2026-11-01\\\"}\" "
            "http://127.0.0.1:9731/api/todos");
  EXPECT_EQ(d["endpoints"][4]["example"], "curl.exe -X DELETE http://127.0.0.1:9731/api/todos/1");
}
