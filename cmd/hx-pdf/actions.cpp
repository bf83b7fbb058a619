// hx-pdf's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "api.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/program.h"

namespace hx::pdf {
namespace {

// Builds the whole table afresh on each call. The HTTP routes, the command line dispatch and the
// capability document are all read from it, so a row added here reaches all three. The port goes
// only into the browse row's address and the schema route.
Actions pdfActions(int port) {
  Actions t;
  Action a;

  // The one Action is reused for each row, so it is cleared first; otherwise a field the next row
  // leaves unset would keep the previous row's value.
  a = {};
  a.method = "POST", a.path = "/api/img2pdf";
  a.desc =
      "图片转 PDF：多张图片按顺序各占一页（JPEG 直接嵌入 DCTDecode，PNG/BMP/GIF 解码转 JPEG 后嵌入，透明合成白底）";
  a.params = {{"files", "图片路径数组（支持 jpg/jpeg/png/bmp/gif）"},
              {"out", "输出 PDF 路径（如 D:\\a.pdf）"},
              {"page", "auto|a4：auto=按图片像素尺寸定页（1px=1pt），a4=595x842pt 等比缩放留边距居中；缺省 auto"},
              {"margin", "A4 模式页边距（pt），缺省 36；仅 a4 模式生效"}};
  a.body = R"({"files":["D:/a.jpg","D:/b.png"],"out":"D:/out.pdf","page":"a4","margin":36})";
  a.word = "img2pdf", a.cli = "hx-pdf ai img2pdf --files \"a.jpg;b.png\" --out x.pdf [--page a4] [--margin 36]";
  a.cliDesc = "图片转 PDF（--files 多个路径以英文分号分隔，按顺序各占一页；--page auto|a4，缺省 auto）", a.cliAt = 0;
  a.route = apiImg2PDF, a.ai = aiImg2PDF;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/info";
  a.desc = "读取 PDF 信息：版本、页数、是否加密、文件大小、首页尺寸 page_size（对象流/交叉引用流文件页数为正则估算）";
  a.params = {{"src", "PDF 文件路径"}};
  a.body = R"({"src":"D:/a.pdf"})";
  a.word = "info", a.cli = "hx-pdf ai info --src x.pdf", a.cliDesc = "读取 PDF 信息（版本/页数/加密/大小/首页尺寸）";
  a.cliAt = 1, a.route = apiInfo, a.ai = aiInfo;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/merge",
  a.desc = "合并多个 PDF（仅经典未加密、无对象流 PDF）：页树重新编号拼接，输出新 xref";
  a.params = {{"srcs", "输入 PDF 路径数组（至少 2 个）"}, {"out", "输出 PDF 路径"}};
  a.body = R"({"srcs":["D:/a.pdf","D:/b.pdf"],"out":"D:/c.pdf"})";
  a.word = "merge", a.cli = "hx-pdf ai merge --srcs \"a.pdf;b.pdf\" --out c.pdf",
  a.cliDesc = "合并 PDF（至少两个，英文分号分隔）";
  a.cliAt = 2, a.route = apiMerge, a.ai = aiMerge;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/split";
  a.desc =
      "按页范围段拆分 PDF（仅经典未加密、无对象流 PDF）：如 \"1-3,5\" 生成两个文件（第 1 个含页 1-3、第 2 个含页 5）";
  a.params = {{"src", "输入 PDF 路径"},
              {"ranges", "页范围段，如 \"1-3,5\"、\"2\"；空 = 全部页为一段"},
              {"out_dir", "输出目录（每段输出 <原名>_<段号>.pdf）"}};
  a.body = R"({"src":"D:/a.pdf","ranges":"1-3,5","out_dir":"D:/out"})";
  a.word = "split", a.cli = "hx-pdf ai split --src a.pdf --ranges \"1-3,5\" --out-dir D:\\out";
  a.cliDesc = "按范围段拆分 PDF（每段一个输出文件 <原名>_1.pdf…；留空 = 全部页一段）", a.cliAt = 3;
  a.route = apiSplit, a.ai = aiSplit;
  t.push_back(a);

  t.push_back(BrowseRow("http://127.0.0.1:" + std::to_string(port), http::apiBrowse));

  // Assigning the whole row replaces everything left from split, so no separate clearing is
  // needed.
  a = SchemaRow(kSchemaDesc, "hx-pdf ai schema", kSchemaCliDesc, 4);
  // The port is captured by value because the handler runs after this function has returned.
  // aiSchema calls pdfActions again, which is harmless only because it happens per request:
  // calling it while the table is being built would recurse without end.
  a.route = [port](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(port)); };
  // The command line form takes its port from envPort when it runs, not from this function's
  // argument, so the kDefaultPort that aiMain passes does not reach the printed document.
  a.ai = PrintsDoc([] { return aiSchema(envPort(ids::hxPdf)); });
  t.push_back(a);
  return t;
}

}  // namespace

json::Value aiSchema(int port) {
  return CapabilityDoc(
      {.app = kAppName,
       .exe = "hx-pdf",
       .port = port,
       .version = kVersion,
       .desc =
           "轻量 PDF 桌面工具：图片转 PDF（JPEG 直嵌、PNG/BMP/GIF 转码嵌入）、信息读取、合并、拆分；仅支持经典未加密、无对象流的常规 PDF"},
      pdfActions(port), CurlExamples("http://127.0.0.1:" + std::to_string(port), CurlForm::HeaderBodyUrl), DocForm{});
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, pdfActions(port)); }

int aiMain(const std::vector<std::string>& args) {
  // Two-space indentation, <, > and & escaped, one line feed after the
  // document; a program without a console of its own (started from cmd.exe)
  // writes through its parent's console.
  AiEntry e;
  e.stdoutSetup = true;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  // This list of words is written by hand and has to be kept in step with the rows' word fields.
  e.dispatch = UsualAiTexts("img2pdf / info / merge / split / schema");
  return AiMain(pdfActions(kDefaultPort), e, args);
}

}  // namespace hx::pdf
