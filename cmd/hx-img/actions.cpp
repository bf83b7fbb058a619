// hx-img's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "api.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/program.h"

namespace hx::img {
namespace {

// The document's examples name the default address, as installed.
constexpr char kBase[] = "http://127.0.0.1:9750";

const ExampleMaker example = CurlExamples(kBase, CurlForm::HeaderBodyUrl);

Actions imgActions(int port) {
  Actions t;
  Action a;

  a = {};
  a.method = "POST", a.path = "/api/compress";
  a.desc = "批量压缩：输入文件或目录（递归），输出统一到新目录并保持相对结构，返回逐张与汇总报告";
  a.params = {{"src", "输入路径：图片文件或目录（目录时递归）"},
              {"out", "输出根目录（新目录，绝不覆盖输入原件）"},
              {"format", "输出格式 png 或 jpeg，缺省 jpeg"},
              {"quality", "jpeg 质量 1-100，缺省 82（png 输出时忽略）"},
              {"max_width", "最大宽度（等比缩放，小图不放大），0=不缩放，缺省 0"},
              {"overwrite", "输出同名文件是否覆盖，缺省 false（跳过）"}};
  a.body = R"({"src":"D:/imgs","out":"D:/out","format":"jpeg","quality":82,"max_width":1280})";
  a.word = "compress";
  a.cli =
      "hx-img ai compress --src D:\\imgs --out D:\\out [--format jpeg] [--quality 82] [--max-width 1280] [--overwrite]";
  a.cliDesc = "批量压缩（--src 为文件或目录；输出统一写入 --out 新目录）", a.cliAt = 0;
  a.route = apiCompress, a.ai = aiCompress;
  t.push_back(a);

  t.push_back(BrowseRow(kBase, http::apiBrowseErrorOnly));

  a = SchemaRow(kSchemaDesc, "hx-img ai schema", kSchemaCliDesc, 1);
  // The document depends on the port alone: its reply is made once.
  a.fixed = [port](http::Response& w) {
    http::JSONReply o;
    o.status = 200;
    http::writeJSON(w, aiSchema(port), o);
  };
  a.ai = PrintsDoc([] { return aiSchema(envPort(ids::hxImg)); });
  t.push_back(a);
  return t;
}

}  // namespace

json::Value aiSchema(int port) {
  return CapabilityDoc(
      {.app = kAppName,
       .exe = "hx-img",
       .port = port,
       .version = kVersion,
       .desc = "批量图片压缩缩放工具：png/jpeg/gif/bmp 输入，输出 png（无损 BestCompression）或 jpeg（可调质量），"
               "等比缩放保留透明通道，绝不覆盖原件"},
      imgActions(port), example, DocForm{});
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, imgActions(port)); }

int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.dispatch = UsualAiTexts("compress / schema");
  return AiMain(imgActions(kDefaultPort), e, args);
}

}  // namespace hx::img
