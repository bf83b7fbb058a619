// hxexport's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "ai.h"
#include "channel.h"
#include "frame/ai.h"
#include "frame/http/api.h"

namespace hx::xport {

Actions exportActions(const ExportDeps& d, int port) {
  const ExportDeps* dp = &d;
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true;
  a.route = [](const http::Request&, http::Response& w) {
    writeOK(w,
            json::Map({{"app", kAppName},
                       {"hint", "v2.0.0 起主交互为 Win32 原生窗口；HTTP 仅作为 AI 控制通道，能力清单见 /api/ai/schema"},
                       {"version", kVersion}}));
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/open", a.desc = "加载 Markdown 文件，返回原文与所在目录（记入最近文件）";
  a.params = {{"path", "MD 文件路径，仅支持 .md / .markdown / .txt，不超过 10MB"}};
  a.body = R"({"path":"D:/docs/a.md"})";
  a.route = [dp](const http::Request& r, http::Response& w) { apiOpen(*dp, r, w); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/preview", a.desc = "实时预览：渲染为完整 HTML 页面（与导出同一管线）";
  a.params = {{"base", "本地图片相对路径 base（形如 file:///D:/dir），可为空"}, {"md", "Markdown 源文本"}};
  a.body = R"({"md":"# 标题"})";
  a.route = apiPreview;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/render";
  a.desc = "渲染导出：mode=html 写文件 / pdf 打印 / png 截长图 / wx 复制公众号排版到剪贴板";
  a.params = {{"dir", "输出目录，缺省为用户下载文件夹"},
              {"md", "Markdown 源文本"},
              {"mode", "html | pdf | png | wx"},
              {"name", "输出基础文件名（不含扩展名），缺省为「导出文档」"}};
  a.body = R"({"md":"# 标题","mode":"html","dir":"D:/out","name":"a"})";
  a.route = [dp](const http::Request& r, http::Response& w) { apiRender(*dp, r, w); };
  t.push_back(a);

  a = {};
  a.path = "/api/recent", a.desc = "返回最近打开的文件列表（持久化在 %AppData%/HexiuExport/recent.json）";
  a.route = [dp](const http::Request&, http::Response& w) { apiRecent(*dp, w); };
  t.push_back(a);

  a = {};
  a.path = "/api/edge", a.desc = "探测系统 Microsoft Edge 是否可用（PDF/长图渲染依赖）";
  a.route = [dp](const http::Request&, http::Response& w) { apiEdge(*dp, w); };
  t.push_back(a);

  a = SchemaRow(kSchemaDesc);
  const int schemaPort = aiPort(std::to_string(port), 9500);
  a.route = [schemaPort](const http::Request&, http::Response& w) { writeOK(w, aiSchema(schemaPort)); };
  t.push_back(a);

  // The machine commands: one runner for the four words (it checks the
  // flags before it looks at the word).
  AddAiWords(t,
             {{"html", "hxexport ai html --in a.md --out a.html", "导出为自包含 HTML"},
              {"pdf", "hxexport ai pdf --in a.md --out a.pdf", "用系统 Edge 打印为 PDF"},
              {"png", "hxexport ai png --in a.md --out a.png", "截为 800px 宽长图 PNG"},
              {"clip", "hxexport ai clip --in a.md", "以公众号排版（全内联样式 HTML）写入系统剪贴板"}},
             [dp](const std::string& w, const std::vector<std::string>& rest) { return aiExport(w, rest, *dp); });
  return t;
}

json::Value aiSchema(int port) {
  static const ExportDeps none;  // the document reads the rows' texts only
  return CapabilityDoc(
      {.app = kAppName,
       .exe = "hxexport",
       .port = port,
       .version = kVersion,
       .desc =
           "Markdown 导出器：把 MD 渲染为 HTML / PDF / 长图 PNG，或以公众号排版复制到剪贴板（PDF/长图用系统 Edge headless）"},
      exportActions(none, port), CurlExamples("http://127.0.0.1:9500", CurlForm::HeaderBodyUrl), DocForm{});
}

void registerRoutes(http::Server& s, const ExportDeps& d, int port) { AddRoutes(s, exportActions(d, port)); }

int aiMain(const std::vector<std::string>& args) {
  const ExportDeps& d = realDeps();
  // One document and a line feed, on the caller's pipe or file, else on
  // the console the program was started from.
  AiEntry e;
  e.stdoutSetup = true;
  e.form = AiForm{};
  e.dispatch.missing = [] { return aiFail("缺少子命令，可用: html / pdf / png / clip"); };
  // An unknown word is named only after the flags were found in order.
  e.dispatch.unknown = [&d](const std::string& word, const std::vector<std::string>& rest) {
    return aiExport(word, rest, d);
  };
  return AiMain(exportActions(d, 9500), e, args);
}

}  // namespace hx::xport
