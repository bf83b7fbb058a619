// hx-dl's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "actions.h"

#include "frame/ai.h"
#include "frame/text.h"
#include "httpapi.h"

namespace hx::dl {

// Every reader of the action table gets its rows from this one builder. registerRoutes passes a
// live manager and binds the handlers, while aiSchema and aiMain pass a null one because they need
// only the texts or the command words. That works because the route lambdas just capture the
// pointer and dereference it when a request arrives, so rows built with null must not be
// registered on a server. The port is written into the example texts, so it matters even when no
// route is bound.
Actions dlActions(Manager* m, int port) {
  const std::string base = Format("http://127.0.0.1:%d", port);
  const std::string q = "\"";
  Actions t;
  Action a;

  a = {};
  a.path = "/api/tasks", a.desc = "任务列表（含进度/速度/状态/错误）",
  a.example = "curl.exe " + q + base + "/api/tasks" + q;
  // One route answers the list and the add.
  a.route = [m](const http::Request& r, http::Response& w) { tasksRoute(*m, r, w); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/tasks", a.desc = "添加下载任务（添加即入队自动下载）";
  a.params = {{"url", "http/https 直链（必填）"}, {"save_dir", "保存目录（留空=用户下载目录）"}};
  a.example = "curl.exe -X POST -H \"Content-Type: application/json\" -d " +
              cmdQuoted(R"({"url":"https://dl.example.com/file.zip","save_dir":"D:\\\\dl"})") + " " + base +
              "/api/tasks";
  t.push_back(a);

  // The documented per-task rows below carry no handler, so requests such as /api/tasks/1/pause
  // depend on this row.
  a = {};
  a.path = "/api/tasks/", a.undocumented = true;
  a.route = [m](const http::Request& r, http::Response& w) { taskRoutes(*m, r, w); };
  t.push_back(a);

  struct Doc {
    const char *method, *path, *desc;
    DocParams params;
    std::string example;
  };
  const Doc docs[] = {
      {"GET", "/api/tasks/{id}", "任务详情", {{"id", "任务 ID"}}, "curl.exe " + q + base + "/api/tasks/1" + q},
      {"POST",
       "/api/tasks/{id}/pause",
       "暂停下载（.part 保留）",
       {{"id", "任务 ID"}},
       "curl.exe -X POST " + base + "/api/tasks/1/pause"},
      {"POST",
       "/api/tasks/{id}/resume",
       "继续下载/失败重试（从 .part 续传）",
       {{"id", "任务 ID"}},
       "curl.exe -X POST " + base + "/api/tasks/1/resume"},
      {"DELETE",
       "/api/tasks/{id}",
       "删除任务",
       {{"remove_file", "true=同时删除文件与 .part（默认 false 仅移出列表）"}},
       "curl.exe -X DELETE " + q + base + "/api/tasks/1?remove_file=true" + q},
  };
  for (const Doc& doc : docs) {
    // Without this reset the first row would inherit the undocumented mark and the taskRoutes
    // handler of the row above.
    a = {};
    a.method = doc.method, a.path = doc.path, a.desc = doc.desc, a.params = doc.params, a.example = doc.example;
    t.push_back(a);
  }

  a = SchemaRow(kSchemaDescShort);
  a.example = "curl.exe " + base + "/api/ai/schema";
  // Captures only the port, so this handler does not depend on the manager.
  a.route = [port](const http::Request& r, http::Response& w) { schemaRoute(port, r, w); };
  t.push_back(a);

  // The machine commands, in their own order; they talk to the running
  // program's channel.
  AddAiWords(
      t,
      {
          {"add", "ai add --url <链接> [--out 目录]", "添加下载任务（--out 留空=用户下载目录）"},
          {"list", "ai list", "列出任务（含 id/进度/状态）"},
          {"pause", "ai pause --id N", "暂停任务"},
          {"resume", "ai resume --id N", "继续/重试任务"},
          {"remove", "ai remove --id N [--keep-file]", "删除任务（默认连文件与 .part 一起删除；--keep-file 保留文件）"},
          {"wait", "ai wait --id N", "阻塞等待任务结束并输出最终结果（供脚本调用；失败/暂停 exit 1）"},
          {"schema", "ai schema", "输出能力清单（无需主程序运行）"},
      },
      aiCommand);
  return t;
}

json::Value aiSchema(int port) {
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  DocHead head;
  head.app = kAppName, head.exe = "hx-dl", head.port = port, head.version = kVersion,
  head.order = DocOrder::Alphabetical;
  head.desc =
      "多任务 HTTP(S) 下载工具：Range 断点续传（.part 临时文件）、队列并发（默认 3）、暂停/继续/删除、原生 Win32 窗口 + "
      "托盘常驻";
  return CapabilityDoc(head, dlActions(nullptr, port), nullptr, form);
}

// The handlers keep the address of m, so the manager must stay alive as long as the server can
// call them.
void registerRoutes(http::Server& s, Manager& m, int port) { AddRoutes(s, dlActions(&m, port)); }

int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.writeLine = true;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  // These words repeat the ones given to AddAiWords, so a new command needs both lists and a
  // branch in aiCommand.
  e.dispatch = BarAiTexts({"add", "list", "pause", "resume", "remove", "wait", "schema"});
  // The default port only fills the example texts here; aiCommand takes the port it connects to
  // from its own flags.
  return AiMain(dlActions(nullptr, kDefaultPort), e, args);
}

}  // namespace hx::dl
