// hxnotes' one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "actions.h"

#include "ai.h"
#include "batch.h"
#include "channel.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "store.h"

namespace hx::notes {
namespace {

// The document's examples name the default address, as installed.
std::string curl(std::string_view method, std::string_view path, std::string_view jsonBody) {
  std::string s = "curl.exe";
  if (method == "POST") s += " -X POST";
  if (!jsonBody.empty()) s += " -H \"Content-Type: application/json\" -d " + cmdQuoted(jsonBody);
  return s + " http://127.0.0.1:9600" + std::string(path);
}

}  // namespace

Actions notesActions(const std::string& dir) {
  // Adapts a handler that also takes the folder to the two-argument form a route needs. Folder and
  // handler are captured by value, since the closures live on in the returned table after this
  // call ends.
  auto on = [dir](Route f) { return [dir, f](const http::Request& r, http::Response& w) { f(dir, r, w); }; };
  Actions t;
  // One scratch row serves for the whole table. Each block resets it first, so that a word, body
  // or option of the row before cannot leak into the next.
  Action a;

  a = {};
  a.path = "/", a.undocumented = true, a.route = on(apiInfo);
  t.push_back(a);

  a = {};
  a.path = "/api/list", a.desc = "列出全部笔记（平铺 .md，按修改时间倒序），含 80 字摘要";
  // cliAt numbers the command words apart from the row order: the export row stands above the
  // import row below, yet carries 6 against import's 5. A new word needs its own number.
  a.word = "list", a.cli = "hxnotes ai list [--dir D:\\notes]", a.cliDesc = "列出全部笔记", a.cliAt = 0;
  a.route = on(apiList), a.ai = aiList;
  t.push_back(a);

  a = {};
  a.path = "/api/read", a.desc = "读取一篇笔记的完整内容", a.params = {{"name", "笔记文件名（含 .md，需 URL 编码）"}};
  // Spelled out by hand, because curl() adds no query string and the name has to be
  // percent-encoded in one.
  a.example = "curl.exe \"http://127.0.0.1:9600/api/read?name=%E6%97%A5%E8%AE%B0.md\"";
  a.word = "read", a.cli = "hxnotes ai read --name 日记.md [--dir D:\\notes]", a.cliDesc = "读取一篇笔记内容",
  a.cliAt = 1;
  a.route = on(apiRead), a.ai = aiRead;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/save",
  a.desc = "保存/新建笔记（UTF-8 落盘；自动补 .md 后缀；校验 Windows 非法字符）";
  a.params = {{"name", "笔记名"}, {"content", "Markdown 全文"}};
  a.body = R"({"name":"日记.md","content":"# 第一篇"})";
  // The word and the path differ here: "write" on the command line and /api/save on the channel
  // share one row.
  a.word = "write", a.cli = "hxnotes ai write --name 日记.md --content \"# 正文\" [--file 路径] [--dir D:\\notes]";
  a.cliDesc = "写入/新建笔记（--content 与 --file 二选一，--content 优先）", a.cliAt = 2;
  a.route = on(apiSave), a.ai = aiWrite;
  t.push_back(a);

  a = {};
  // A row with a word and no path or route: search is offered on the command line only.
  a.word = "search", a.cli = "hxnotes ai search --q 关键词 [--dir D:\\notes]", a.cliDesc = "按标题+内容搜索笔记";
  a.cliAt = 3, a.ai = aiSearch;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/rename", a.desc = "重命名笔记（目标已存在则报错）";
  a.params = {{"from", "旧笔记名"}, {"to", "新笔记名"}};
  a.body = R"({"from":"日记.md","to":"2026日记.md"})";
  a.route = on(apiRename);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/delete",
  a.desc = "软删除笔记：移入回收站 notes/.trash/（重名自动加后缀），可在界面恢复";
  a.params = {{"name", "笔记名"}};
  a.body = R"({"name":"日记.md"})";
  a.word = "delete", a.cli = "hxnotes ai delete --name 日记.md [--dir D:\\notes]";
  a.cliDesc = "软删除一篇笔记（移入回收站，可在界面恢复）", a.cliAt = 4;
  a.route = on(apiDelete), a.ai = aiDelete;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/import/folder",
  a.desc = "扫描目录下全部 .md/.txt/.docx/.enex 导入（同名跳过，不递归子目录）";
  a.params = {{"path", "源文件夹绝对路径"}};
  a.body = R"({"path":"D:/导出/笔记"})";
  a.route = on(apiImportFolder);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/import/files",
  a.desc = "multipart 上传多个文件导入（字段名 files，能力同 /api/import/folder）";
  a.params = {{"files", "multipart 文件数组"}};
  a.example = "curl.exe -X POST -F \"files=@a.docx\" -F \"files=@b.enex\" http://127.0.0.1:9600/api/import/files";
  // The upload is multipart, so the row has no JSON body text, and its options ask for streaming
  // with kUploadCap as the body limit.
  a.options.stream = true, a.options.maxBody = kUploadCap;
  a.route = on(apiImportFiles);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/export/zip";
  a.desc = "批量导出 Markdown ZIP（一篇一个 .md，含标题/创建/修改时间/标签 front matter）";
  // The flag picks the format, true for the Markdown zip and false for the JSON backup. It does
  // not fit the handler shape on() accepts, hence a closure of its own here and in the next row.
  a.route = [dir](const http::Request&, http::Response& w) { apiExport(dir, true, w); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/export/json",
  a.desc = "导出 JSON 完整备份（全部字段与元数据，含回收站，可原样往返）";
  a.route = [dir](const http::Request&, http::Response& w) { apiExport(dir, false, w); };
  t.push_back(a);

  a = {};
  // One word covers both formats through --format, so it has a row to itself beside the two export
  // routes.
  a.word = "export", a.cli = "hxnotes ai export --format zip|json [--dir D:\\notes]";
  a.cliDesc = "批量导出 Markdown ZIP 或 JSON 完整备份", a.cliAt = 6, a.ai = aiExport;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/import/batch";
  a.desc =
      "批量导入 md/txt/json/zip（zip 递归，拒绝路径穿越）；按标题+内容哈希去重，force=true 全部新建；逐条返回失败原因";
  a.params = {{"path", "单个文件或目录"}, {"paths", "多个文件/目录数组"}, {"force", "true=重复也全部导入"}};
  a.body = R"({"path":"D:/导出"})";
  a.word = "import", a.cli = "hxnotes ai import --path D:\\导出 [--force] [--dir D:\\notes]";
  a.cliDesc = "批量导入文件或目录（md/txt/json/zip，递归 zip，去重；--force 全部新建）", a.cliAt = 5;
  a.route = on(apiImportBatch), a.ai = aiImport;
  t.push_back(a);

  a = SchemaRow(kSchemaDesc);
  // aiSchema() builds this same table again, but only when a request comes in, so building the
  // table does not recurse.
  a.route = [](const http::Request&, http::Response& w) { writeReply(w, aiSchema()); };
  t.push_back(a);
  return t;
}

json::Value aiSchema() {
  DocHead head;
  head.app = kTitle;
  head.exe = "hxnotes";
  // The port is also written into curl() and into the hand-made examples above; all of them have
  // to change together.
  head.port = 9600;
  head.version = kVersion;
  head.desc =
      "纯本地 Markdown 笔记：平铺 .md 文件即笔记，支持新建/编辑/重命名/搜索、置顶、标签、回收站（软删除/恢复/彻底删除）、"
      "单篇导出（md/txt/html）、批量导出（Markdown ZIP / JSON 完整备份）、批量导入（md/txt/json/zip/docx/enex，按标题+内容去重）、"
      "AI 经 schema 与 CLI 控制；不联网、无云同步";
  return CapabilityDoc(head, notesActions(""), curl, {false, true});
}

// The folder is copied into the route closures here, so a later change to the caller's string does
// not reach routes already registered.
void registerRoutes(http::Server& s, const std::string& dir) { AddRoutes(s, notesActions(dir)); }

int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.dispatch = UsualAiTexts("list / read / write / search / delete / import",
                            "list / read / write / search / delete / import / export");
  // An empty folder is enough for the table: the command handlers take only their words and settle
  // the folder from --dir themselves.
  return AiMain(notesActions(""), e, args);
}

}  // namespace hx::notes
