// hx-dup's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "actions.h"

#include "api.h"
#include "frame/ai.h"
#include "frame/program.h"

namespace hx::dup {
namespace {

// The document's examples name the default address, as installed.
constexpr char kBase[] = "http://127.0.0.1:9740";

const ExampleMaker example = CurlExamples(kBase, CurlForm::UrlHeaderBody);

}  // namespace

// Builds the whole table afresh on each call. The rows hold st by reference, so the store must
// outlive the table and whatever the table is handed to. The schema row's callbacks call
// aiSchema(), which calls this function again; that does not recurse without end because the
// callbacks run later, not while the table is being built.
Actions dupActions(Store& st, int port) {
  Actions t;
  Action a;
  // Binds the store to a route handler. The inner lambda copies the function pointer, as f is gone
  // once on() returns; run below does the same for the `ai` runners.
  auto on = [&st](void (*f)(Store&, const http::Request&, http::Response&)) {
    return [&st, f](const http::Request& r, http::Response& w) { f(st, r, w); };
  };
  auto run = [&st](int (*f)(Store&, const std::vector<std::string>&)) {
    return [&st, f](const std::vector<std::string>& rest) { return f(st, rest); };
  };

  a = SchemaRow(kSchemaDesc, "hx-dup ai schema", kSchemaCliDesc, 4);
  // The channel's document carries the port passed in, while the `ai` word below asks envPort(),
  // the same source aiMain() uses for its table.
  a.fixed = [port](http::Response& w) { replySchema(w, aiSchema(port)); };
  a.ai = [&st](const std::vector<std::string>&) {
    st.loadScan();
    aiOut(aiSchema(envPort(ids::hxDup)));
    return 0;
  };
  t.push_back(a);

  // Each row starts from an empty Action; without this reset, the method, params, body or
  // callbacks of the row before would carry over into fields the new row does not set.
  a = {};
  a.method = "POST", a.path = "/api/scan";
  a.desc = "扫描目录查找重复文件（三级哈希，同步执行），结果保存为当前组列表（组 id 从 1 编号）";
  a.params = {{"dir", "扫描根目录绝对路径"},
              {"min_size", "最小文件大小（字节），默认 1048576，可为 0"},
              {"ext", "扩展名过滤数组（如 [\".jpg\",\".png\"]），可省略=不过滤"},
              {"recursive", "是否递归子目录，默认 true"}};
  a.body = R"({"dir":"D:\\\\x","min_size":1048576})";
  a.word = "scan", a.cli = "hx-dup ai scan --dir D:\\x [--min-size 1] [--ext .jpg;.png]";
  a.cliDesc = "扫描并输出重复组摘要 JSON（结果缓存到本地，供后续子命令使用；--min-size 单位 MB）", a.cliAt = 0;
  a.route = on(apiScan), a.ai = run(aiScan);
  t.push_back(a);

  a = {};
  // The method stays at Action's default here, and apiGroups() does not check it, unlike the POST
  // handlers.
  a.path = "/api/groups", a.desc = "查看最近一次扫描的重复组与成员详情（路径/大小/修改时间/是否已删）";
  a.word = "groups", a.cli = "hx-dup ai groups", a.cliDesc = "查看最近一次扫描的重复组", a.cliAt = 1;
  a.route = on(apiGroups), a.ai = run(aiGroups);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/cleanup/preview", a.desc = "dry-run：列出某组将被删除的文件清单，不实际删除";
  a.params = {{"group_id", "组号（见 /api/groups）"},
              {"keep_path", "可选：指定保留的文件路径；缺省保留修改时间最新的一份"}};
  a.body = R"({"group_id":1})";
  a.word = "preview", a.cli = "hx-dup ai preview --group 1", a.cliDesc = "dry-run 预览待删清单", a.cliAt = 2;
  a.route = on(apiPreview), a.ai = run(aiPreview);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/cleanup";
  a.desc = "执行清理：每组保留一份（默认保留修改时间最新的一份），其余删除；默认移入回收站";
  a.params = {{"group_id", "组号"},
              {"keep_path", "可选：指定保留的文件路径（必须是组内成员）"},
              {"mode", "recycle=移入回收站（默认）| hard=直接删除"}};
  a.body = R"({"group_id":1,"mode":"recycle"})";
  a.word = "cleanup", a.cli = "hx-dup ai cleanup --group 1 [--keep D:\\x\\a.bin] [--mode recycle|hard]";
  a.cliDesc = "执行清理（默认回收站、保留最新修改的一份）", a.cliAt = 3;
  a.route = on(apiCleanup), a.ai = run(aiCleanup);
  t.push_back(a);
  return t;
}

// Takes the store from store() because the rows need one to bind to; building the document runs
// none of their handlers.
json::Value aiSchema(int port) {
  DocForm form;
  form.sortedKeys = false;
  form.emptyParams = true;
  return CapabilityDoc(
      {.app = kAppName,
       .exe = "hx-dup",
       .port = port,
       .version = kVersion,
       .desc =
           "重复文件查找清理工具：三级哈希检测（大小分组→首尾4KB抽样SHA-256→全量SHA-256），支持回收站/直接删除、dry-run "
           "预览、按组清理"},
      dupActions(store(), port), example, form);
}

// The routes keep a reference to st, so the store must live as long as the server can still call
// them.
void registerRoutes(http::Server& s, Store& st, int port) { AddRoutes(s, dupActions(st, port)); }

int aiMain(const std::vector<std::string>& args) {
  Store& st = store();
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = false;
  // The saved scan is read first, whatever the word.
  AiDispatch usual = UsualAiTexts("scan / groups / preview / cleanup / schema");
  // The runners in the table load the scan themselves, so just the missing and unknown word cases
  // need wrapping here. usual is captured by value, so the callbacks do not depend on this
  // function's local.
  e.dispatch.missing = [&st, usual] {
    st.loadScan();
    return usual.missing();
  };
  e.dispatch.unknown = [&st, usual](const std::string& word, const std::vector<std::string>& rest) {
    st.loadScan();
    return usual.unknown(word, rest);
  };
  return AiMain(dupActions(st, envPort(ids::hxDup)), e, args);
}

}  // namespace hx::dup
