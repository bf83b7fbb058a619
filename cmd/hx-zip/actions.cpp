// hx-zip's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "channel.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/program.h"

namespace hx::arch {
namespace {

// The document's examples name the default address, as installed.
constexpr char kBase[] = "http://127.0.0.1:9710";

const ExampleMaker example = CurlExamples(kBase, CurlForm::HeaderBodyUrl);

// Builds the whole table afresh on each call. Routes, command line and document all read it, so a
// change to a row reaches all three. The port goes only into the schema row's HTTP answer.
Actions zipActions(int port) {
  Actions t;
  Action a;

  // One Action is reused for each row and copied into the table, so it is cleared first; otherwise
  // a field the next row leaves unset would keep the last row's value.
  a = {};
  a.method = "POST", a.path = "/api/pack", a.desc = "把多个文件/目录递归打包为 zip 或 tar.gz，返回压缩前后大小";
  a.params = {{"paths", "要打包的文件/目录绝对路径数组（JSON body）"},
              {"out", "输出压缩包绝对路径"},
              {"format", "zip 或 targz，缺省 zip"},
              {"base", "可选基础目录，提供时归档内为相对该目录的路径"}};
  a.body = R"({"paths":["D:/a","D:/b.txt"],"out":"D:/a.zip","format":"zip"})";
  a.word = "pack", a.cli = "hx-zip ai pack --src \"D:\\a;D:\\b.txt\" --out D:\\out.zip [--format targz] [--base D:\\]";
  a.cliDesc = "打包文件/目录（--src 用分号分隔多个路径）", a.cliAt = 0;
  a.route = apiPack, a.ai = aiPack;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/unpack";
  a.desc = "自动识别 zip/tar.gz/tgz 并解压到目标目录（解压前校验全部条目路径，拒绝路径穿越）";
  a.params = {{"src", "压缩包绝对路径"}, {"dest", "解压目标目录绝对路径"}};
  a.body = R"({"src":"D:/x.zip","dest":"D:/out"})";
  a.word = "unpack", a.cli = "hx-zip ai unpack --src D:\\x.zip --dest D:\\out",
  a.cliDesc = "解压 zip/tar.gz 到目标目录";
  a.cliAt = 1, a.route = apiUnpack, a.ai = aiUnpack;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/list", a.desc = "查看压缩包内清单（名字做编码探测修复中文乱码，标注每条编码）";
  a.params = {{"src", "压缩包绝对路径"}};
  a.body = R"({"src":"D:/x.zip"})";
  a.word = "list", a.cli = "hx-zip ai list --src D:\\x.zip", a.cliDesc = "查看压缩包内清单（含编码探测结果）";
  a.cliAt = 2, a.route = apiList, a.ai = aiList;
  t.push_back(a);

  t.push_back(BrowseRow(kBase, http::apiBrowseErrorOnly));

  a = SchemaRow(kSchemaDesc, "hx-zip ai schema", kSchemaCliDesc, 3);
  // Captured by value, because the lambda runs after zipActions has returned.
  a.fixed = [port](http::Response& w) { replyDoc(w, aiSchema(port)); };
  // On the command line the port comes from envPort when the word runs, not from the parameter.
  a.ai = PrintsDoc([] { return aiSchema(envPort(ids::hxZip)); });
  t.push_back(a);
  return t;
}

}  // namespace

// The table's schema row calls back into this function, but only from lambdas run later, so
// building the table here does not recurse.
json::Value aiSchema(int port) {
  DocForm form;
  form.sortedKeys = false;
  form.emptyParams = true;
  return CapabilityDoc(
      {.app = kAppName,
       .exe = "hx-zip",
       .port = port,
       .version = kVersion,
       .desc = "本地压缩解压工具：zip/tar.gz 打包、解压、清单查看，自动修复 Windows 中文 zip 乱码（GBK 编码探测）"},
      zipActions(port), example, form);
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, zipActions(port)); }

// kDefaultPort only fills the parameter here; the schema word looks up its own port.
int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.stdoutSetup = true;
  // These words are typed by hand, not read from the table: a new word in zipActions must be added
  // here too.
  e.dispatch = UsualAiTexts("pack / unpack / list / schema");
  return AiMain(zipActions(kDefaultPort), e, args);
}

}  // namespace hx::arch
