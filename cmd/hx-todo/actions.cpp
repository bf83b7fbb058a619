// hx-todo's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "actions.h"

#include <memory>

#include "frame/capability.h"

namespace hx::todo {
namespace {

// "curl.exe [-X M] [-H ... -d BODY] URL": no header nor body for a request
// without one.
ExampleMaker curlExamples(int port) {
  return [base = "http://127.0.0.1:" + std::to_string(port)](std::string_view method, std::string_view path,
                                                             std::string_view body) {
    std::string s = "curl.exe ";
    // curl sends GET when no method is named, so -X is left out for it.
    if (method != "GET") s += "-X " + std::string(method) + " ";
    // The header is in double quotes because cmd.exe does not treat single quotes as quoting; the
    // body's own quotes are left to cmdQuoted.
    if (!body.empty()) s += "-H \"Content-Type: application/json\" -d " + cmdQuoted(body) + " ";
    return s + base + std::string(path);
  };
}

// Carries a message in place of a request, so a bad command line reaches send the same way a good
// one does and send alone decides the exit code.
AiRequest refusal(std::string msg) {
  AiRequest r;
  r.err = std::move(msg);
  return r;
}

}  // namespace

// Builds the whole table anew on each call. Passing null deps or an empty send is fine as long as
// the matching closures are not run: a route would dereference null, and a word's runner would
// throw std::bad_function_call.
Actions todoActions(std::shared_ptr<const TodoDeps> deps, int port, const AiSend& send) {
  const ExampleMaker example = curlExamples(port);
  // Each route copies the shared_ptr, which keeps the deps alive as long as the route exists. The
  // dereference waits until a request arrives, which is why the table can be built with null deps.
  auto on = [deps](void (*f)(const TodoDeps&, const http::Request&, http::Response&)) {
    return [deps, f](const http::Request& r, http::Response& w) { f(*deps, r, w); };
  };
  // A word's runner: the request its flags make, handed on.
  auto ask = [send](AiRequest (*build)(const AiFlags&)) {
    // The flags are parsed here for the builder, and the raw words still go along with the request
    // to send.
    return [send, build](const std::vector<std::string>& rest) { return send(build(aiFlags(rest)), rest); };
  };
  // A word whose request takes nothing from its flags.
  auto plain = [send](const char* method, const char* path) {
    // The two pointers are stored, not the text, so callers must pass strings that outlive the
    // table; the rows below pass literals.
    return [send, method, path](const std::vector<std::string>& rest) {
      AiRequest r;
      r.method = method, r.path = path;
      return send(r, rest);
    };
  };
  Actions t;
  Action a;

  a = SchemaRow(kSchemaDesc, "hx-todo ai schema", kSchemaCliDescShort, 11);
  a.fixed = [port](http::Response& w) { writeSchema(w, port); };
  // The request is marked as a schema request and gets no method or path here.
  a.ai = [send](const std::vector<std::string>& rest) {
    AiRequest r;
    r.schema = true;
    return send(r, rest);
  };
  t.push_back(a);

  // One route answers both methods of "/api/todos"; the POST row documents
  // the second.
  a = {};
  a.path = "/api/todos", a.desc = "按视图列出待办：inbox 全部未完成 / today 今天(逾期置顶) / done 已完成(倒序)";
  a.params = {{"q", "关键词（标题/备注/标签，可选）"}, {"view", "inbox | today | done，默认 inbox"}};
  // Written out rather than made by example, which leaves the URL unquoted; this one also shows
  // the query.
  a.example = "curl.exe \"http://127.0.0.1:" + std::to_string(port) + "/api/todos?view=today\"";
  a.word = "list", a.cli = "hx-todo ai list [--view inbox|today|done] [--q 关键词]", a.cliDesc = "列出待办";
  // cliAt numbers the words apart from the row order: this row comes before "add" but has 1 where
  // "add" has 0. A new word needs a number that fits the sequence up to 12.
  a.cliAt = 1, a.route = on(apiTodos), a.ai = ask(aiList);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/todos", a.desc = "新增待办（title 必填）";
  a.params = {
      {"due", "YYYY-MM-DD，可空"}, {"note", "备注"},          {"priority", "high | mid | low | none（默认 none）"},
      {"tags", "标签数组"},        {"title", "标题（必填）"}, {"today", "true 标记今天"}};
  a.body = R"({"title":"写周报","priority":"high","due":"2026-11-01"})";
  a.word = "add";
  a.cli =
      "hx-todo ai add --title 标题 [--priority high|mid|low|none] [--due 2026-11-01] [--today] [--note 备注] [--tags 工作,紧急]";
  a.cliDesc = "新增待办", a.cliAt = 0, a.ai = ask(aiAdd);
  t.push_back(a);

  // The routes of one to-do: served under "/api/todos/", listed with the id's place.
  a = {};
  a.path = "/api/todos/", a.undocumented = true, a.route = on(apiTodo);
  t.push_back(a);

  a = {};
  a.method = "PUT", a.path = "/api/todos/{id}", a.desc = "部分更新（只传需改字段；done 切换完成/恢复；不存在返回 404）";
  a.params = {{"done", "true/false"},
              {"due", "YYYY-MM-DD（空串清空）"},
              {"id", "待办编号"},
              {"note", "备注"},
              {"priority", "high|mid|low|none"},
              {"tags", "标签数组"},
              {"title", "新标题"},
              {"today", "true/false"}};
  a.example = example("PUT", "/api/todos/1", R"({"done":true})");
  a.word = "edit",
  a.cli = "hx-todo ai edit --id n [--title 新标题] [--priority ...] [--due 2026-11-01|clear] [--note ...]";
  a.cliDesc = "编辑待办（--due clear 清空到期日）", a.cliAt = 4, a.ai = ask(aiEdit);
  t.push_back(a);

  // A word without a path of its own: its request comes entirely from aiUndone.
  a = {};
  a.word = "undone", a.cli = "hx-todo ai undone --id n", a.cliDesc = "恢复待办", a.cliAt = 3, a.ai = ask(aiUndone);
  t.push_back(a);

  a = {};
  a.method = "DELETE", a.path = "/api/todos/{id}", a.desc = "删除待办";
  a.params = {{"id", "待办编号"}};
  a.example = example("DELETE", "/api/todos/1", "");
  a.word = "del", a.cli = "hx-todo ai del --id n", a.cliDesc = "删除待办", a.cliAt = 5, a.ai = ask(aiDel);
  t.push_back(a);

  // Serves the toggle path with the id at its end; the next row documents it and holds the word.
  a = {};
  a.path = "/api/toggle/", a.undocumented = true, a.route = on(apiToggle);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/toggle/{id}", a.desc = "快捷完成 / 恢复（翻转完成状态）";
  a.params = {{"id", "待办编号"}};
  a.example = example("POST", "/api/toggle/1", "");
  a.word = "done", a.cli = "hx-todo ai done --id n", a.cliDesc = "完成待办", a.cliAt = 2, a.ai = ask(aiDone);
  t.push_back(a);

  a = {};
  a.path = "/api/stats", a.desc = "统计：total/open/today/overdue/done_today/done_total";
  a.word = "stats", a.cli = "hx-todo ai stats", a.cliDesc = "查看统计", a.cliAt = 6;
  a.route = on(apiStats), a.ai = plain("GET", "/api/stats");
  t.push_back(a);

  a = {};
  a.path = "/api/pet", a.desc = "宠物状态：hunger 饥饿度 / mood 心情 / state(happy|calm|hungry) / visible / docked";
  a.word = "pet", a.cli = "hx-todo ai pet", a.cliDesc = "查看宠物状态（饥饿度/心情/可见性/贴边）", a.cliAt = 7;
  a.route = on(apiPet), a.ai = plain("GET", "/api/pet");
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pet/feed", a.desc = "喂食：hunger+30 mood+10，播放进食动画";
  a.params = {{"food", "fish 小鱼干 | cookie 小饼干 | milk 牛奶（默认 fish）"}};
  a.body = R"({"food":"fish"})";
  a.word = "feed", a.cli = "hx-todo ai feed [--food fish|cookie|milk]", a.cliDesc = "喂食宠物（默认小鱼干）";
  a.cliAt = 8, a.route = on(apiFeed), a.ai = ask(aiFeed);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pet/show", a.desc = "显示宠物窗口（从托盘恢复）";
  a.word = "show", a.cli = "hx-todo ai show", a.cliDesc = "显示宠物窗口", a.cliAt = 9;
  a.route = on(apiPetShow), a.ai = plain("POST", "/api/pet/show");
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pet/hide", a.desc = "隐藏宠物窗口到托盘（进程不退出）";
  a.word = "hide", a.cli = "hx-todo ai hide", a.cliDesc = "隐藏宠物窗口到托盘", a.cliAt = 10;
  a.route = on(apiPetHide), a.ai = plain("POST", "/api/pet/hide");
  t.push_back(a);

  a = {};
  a.path = "/api/pet/", a.undocumented = true, a.route = on(apiPetOther);
  t.push_back(a);

  // A route with no `ai` word, so it is reached over HTTP only.
  a = {};
  a.method = "POST", a.path = "/api/remind/test", a.desc = "立即触发一次演示提醒窗", a.route = on(apiRemindTest);
  t.push_back(a);

  // The flag every word takes, listed last.
  a = {};
  // Neither path nor word is set, so this row adds only a line of command help.
  a.cli = "（通用）--port 9730 或环境变量 HX_TODO_PORT", a.cliDesc = "指定 HTTP 控制通道端口", a.cliAt = 12;
  t.push_back(a);
  return t;
}

json::Value aiSchema(int port) {
  DocHead head;
  head.app = "禾岫宠物待办";
  head.exe = "hx-todo";
  head.port = port;
  head.version = kVersion;
  head.desc =
      "桌面悬浮小宠物待办提醒：宠物可互动喂养（摸头/喂食/贴边半隐藏），待办管理与优先级到期日，到点宠物蹦跳弹窗提醒；"
      "HTTP 仅为本机 AI 控制通道";
  // The table is built here just to be described, hence the null deps and send. The same port goes
  // to the rows and to the example maker, so the addresses in the document agree.
  return CapabilityDoc(head, todoActions(nullptr, port, nullptr), curlExamples(port),
                       DocForm{.sortedKeys = false, .emptyParams = true});
}

void registerRoutes(http::Server& s, Store& store, Pet& pet, const UiHooks& ui, int port) {
  // The deps hold plain pointers to the store and the pet, so both must outlive the server's
  // routes; the hooks are copied. The send is null because routes do not use it.
  AddRoutes(s, todoActions(std::make_shared<const TodoDeps>(TodoDeps{&store, &pet, ui}), port, nullptr));
}

int dispatchAi(const std::vector<std::string>& words, const AiSend& send) {
  // The port only fills the example texts in these rows; the requests built here carry a path and
  // no port.
  const Actions rows = todoActions(nullptr, kDefaultPort, send);
  const std::string all = AiWordsJoined(rows, " / ");
  AiDispatch d;
  // Both callbacks capture locals by reference, which holds because RunAi is called and finishes
  // before this function returns.
  d.missing = [&] { return send(refusal("缺少子命令，可用: " + all), {}); };
  d.unknown = [&](const std::string& word, const std::vector<std::string>& rest) {
    return send(refusal("未知子命令: " + word + "（可用: " + all + "）"), rest);
  };
  return RunAi(rows, d, words);
}

int aiMain(const std::vector<std::string>& words, const AiIO& io) {
  // io is captured by reference: the table holding copies of this lambda is gone once dispatchAi
  // returns, while io is still valid.
  return dispatchAi(words, [&io](AiRequest r, const std::vector<std::string>& rest) { return sendAi(r, rest, io); });
}

}  // namespace hx::todo
