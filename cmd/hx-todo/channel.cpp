#include "channel.h"

#include <optional>

#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
#include "frame/text.h"

namespace hx::todo {

namespace {

using http::Request;
using http::Response;
using http::WriteText;

void reply(Response& w, const json::Value& v) { http::writeJSON(w, v); }

std::string example(int port, const std::string& method, const std::string& path, const std::string& body = "") {
  std::string s = "curl.exe ";
  if (method != "GET") s += "-X " + method + " ";
  if (!body.empty()) s += "-H \"Content-Type: application/json\" -d " + cmdQuoted(body) + " ";
  return s + "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

json::Value aiSchemaDoc(int port) {
  std::vector<RouteDoc> routes = {
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, example(port, "GET", "/api/ai/schema")},
      {"GET", "/api/todos", "按视图列出待办：inbox 全部未完成 / today 今天(逾期置顶) / done 已完成(倒序)",
       {{"q", "关键词（标题/备注/标签，可选）"}, {"view", "inbox | today | done，默认 inbox"}},
       "curl.exe \"http://127.0.0.1:" + std::to_string(port) + "/api/todos?view=today\""},
      {"POST", "/api/todos", "新增待办（title 必填）",
       {{"due", "YYYY-MM-DD，可空"}, {"note", "备注"}, {"priority", "high | mid | low | none（默认 none）"},
        {"tags", "标签数组"}, {"title", "标题（必填）"}, {"today", "true 标记今天"}},
       example(port, "POST", "/api/todos", R"({"title":"写周报","priority":"high","due":"2026-11-01"})")},
      {"PUT", "/api/todos/{id}", "部分更新（只传需改字段；done 切换完成/恢复；不存在返回 404）",
       {{"done", "true/false"}, {"due", "YYYY-MM-DD（空串清空）"}, {"id", "待办编号"}, {"note", "备注"},
        {"priority", "high|mid|low|none"}, {"tags", "标签数组"}, {"title", "新标题"}, {"today", "true/false"}},
       example(port, "PUT", "/api/todos/1", R"({"done":true})")},
      {"DELETE", "/api/todos/{id}", "删除待办", {{"id", "待办编号"}}, example(port, "DELETE", "/api/todos/1")},
      {"POST", "/api/toggle/{id}", "快捷完成 / 恢复（翻转完成状态）", {{"id", "待办编号"}},
       example(port, "POST", "/api/toggle/1")},
      {"GET", "/api/stats", "统计：total/open/today/overdue/done_today/done_total", {}, example(port, "GET", "/api/stats")},
      {"GET", "/api/pet", "宠物状态：hunger 饥饿度 / mood 心情 / state(happy|calm|hungry) / visible / docked", {},
       example(port, "GET", "/api/pet")},
      {"POST", "/api/pet/feed", "喂食：hunger+30 mood+10，播放进食动画",
       {{"food", "fish 小鱼干 | cookie 小饼干 | milk 牛奶（默认 fish）"}},
       example(port, "POST", "/api/pet/feed", R"({"food":"fish"})")},
      {"POST", "/api/pet/show", "显示宠物窗口（从托盘恢复）", {}, example(port, "POST", "/api/pet/show")},
      {"POST", "/api/pet/hide", "隐藏宠物窗口到托盘（进程不退出）", {}, example(port, "POST", "/api/pet/hide")},
      {"POST", "/api/remind/test", "立即触发一次演示提醒窗", {}, example(port, "POST", "/api/remind/test")},
  };
  DocParams cli = {
      {"hx-todo ai add --title 标题 [--priority high|mid|low|none] [--due 2026-11-01] [--today] [--note 备注] [--tags 工作,紧急]",
       "新增待办"},
      {"hx-todo ai list [--view inbox|today|done] [--q 关键词]", "列出待办"},
      {"hx-todo ai done --id n", "完成待办"},
      {"hx-todo ai undone --id n", "恢复待办"},
      {"hx-todo ai edit --id n [--title 新标题] [--priority ...] [--due 2026-11-01|clear] [--note ...]",
       "编辑待办（--due clear 清空到期日）"},
      {"hx-todo ai del --id n", "删除待办"},
      {"hx-todo ai stats", "查看统计"},
      {"hx-todo ai pet", "查看宠物状态（饥饿度/心情/可见性/贴边）"},
      {"hx-todo ai feed [--food fish|cookie|milk]", "喂食宠物（默认小鱼干）"},
      {"hx-todo ai show", "显示宠物窗口"},
      {"hx-todo ai hide", "隐藏宠物窗口到托盘"},
      {"hx-todo ai schema", "输出本能力清单"},
      {"（通用）--port 9730 或环境变量 HX_TODO_PORT", "指定 HTTP 控制通道端口"},
  };
  json::Value doc = json::Value::object();
  doc["app"] = "禾岫宠物待办";
  doc["exe"] = "hx-todo";
  doc["port"] = port;
  doc["version"] = kVersion;
  doc["desc"] =
      "桌面悬浮小宠物待办提醒：宠物可互动喂养（摸头/喂食/贴边半隐藏），待办管理与优先级到期日，到点宠物蹦跳弹窗提醒；"
      "HTTP 仅为本机 AI 控制通道";
  doc["endpoints"] = routeDocs(routes, DocForm{.sortedKeys = false, .emptyParams = true});
  doc["cli"] = cliDocs(cli);
  return doc;
}

namespace {

const http::PathIDOptions kTodoID{.rejectSlash = false, .positiveOnly = false, .badIDMsg = "待办编号无效: "};

bool getTags(const json::Value& v, std::optional<std::vector<std::string>>& out) {
  const json::Value* m = json::Member(v, "tags");
  if (!m || m->is_null()) return true;
  std::vector<std::string> tags;
  if (!json::Get(v, "tags", tags)) return false;
  out = std::move(tags);
  return true;
}

void listTodos(Store& store, const Request& r, Response& w) {
  std::string view = r.QueryParam("view");
  if (view.empty()) view = "inbox";
  if (view != "inbox" && view != "today" && view != "done") return WriteText(w, 400, "view 仅支持 inbox / today / done");
  json::Value todos = json::Value::array();
  for (const Todo& t : store.List(view, r.QueryParam("q"))) todos.push_back(todoJSON(t));
  size_t n = todos.size();
  reply(w, json::Map({{"count", n}, {"ok", true}, {"todos", std::move(todos)}, {"view", view}}));
}

void addTodo(Store& store, const Request& r, Response& w) {
  std::string title, note, priority, due;
  bool today = false;
  std::vector<std::string> tags;
  auto decode = [&](const json::Value& v, std::string*) {
    return json::Get(v, "title", title) && json::Get(v, "note", note) && json::Get(v, "priority", priority) &&
           json::Get(v, "due", due) && json::Get(v, "today", today) && json::Get(v, "tags", tags);
  };
  if (!http::readReq(w, r, decode)) return;
  Todo t;
  if (std::string e = store.Add(title, note, priority, due, today, tags, &t); !e.empty()) return WriteText(w, 400, e);
  reply(w, json::Map({{"msg", "已添加待办"}, {"ok", true}, {"todo", todoJSON(t)}}));
}

void oneTodo(Store& store, const Request& r, Response& w) {
  auto id = http::pathID(w, r, "/api/todos/", kTodoID);
  if (!id) return;
  if (r.method == "PUT") {
    TodoPatch p;
    auto decode = [&](const json::Value& v, std::string*) {
      return json::Get(v, "title", p.Title) && json::Get(v, "note", p.Note) && json::Get(v, "priority", p.Priority) &&
             json::Get(v, "due", p.Due) && json::Get(v, "today", p.Today) && json::Get(v, "done", p.Done) &&
             getTags(v, p.Tags);
    };
    if (!http::readReq(w, r, decode)) return;
    Todo t;
    if (std::string e = store.Update(*id, p, &t); !e.empty()) return WriteText(w, 404, e);
    return reply(w, json::Map({{"msg", "已更新待办"}, {"ok", true}, {"todo", todoJSON(t)}}));
  }
  if (r.method == "DELETE") {
    Todo t;
    TrashEntry e;
    size_t total = 0;
    if (std::string err = store.SoftDelete(*id, &t, &e, &total); !err.empty()) return WriteText(w, 404, err);
    return reply(w, json::Map({{"can_undo", true},
                               {"deleted_at", e.DeletedAt},
                               {"msg", "已删除待办（可在「最近删除」中撤销，保留 7 天）"},
                               {"ok", true},
                               {"original_index", e.Index},
                               {"todo", todoJSON(t)},
                               {"trash_index", 0},
                               {"trash_total", total}}));
  }
  WriteText(w, 405, "仅支持 PUT/DELETE");
}

void toggleTodo(Store& store, const Request& r, Response& w) {
  if (r.method != "POST") return WriteText(w, 405, "仅支持 POST");
  auto id = http::pathID(w, r, "/api/toggle/", kTodoID);
  if (!id) return;
  Todo t;
  if (std::string e = store.Toggle(*id, &t); !e.empty()) return WriteText(w, 404, e);
  reply(w, json::Map({{"msg", t.Done ? "已完成待办" : "已恢复待办"}, {"ok", true}, {"todo", todoJSON(t)}}));
}

void feedPet(Pet& pet, const UiHooks& ui, const Request& r, Response& w) {
  if (r.method != "POST") return WriteText(w, 405, "仅支持 POST");
  std::string food;
  // A body that does not decode feeds the default.
  if (!http::readJSON(r, [&](const json::Value& v, std::string*) { return json::Get(v, "food", food); },
                      {.limit = 1 << 20})
           .empty())
    food.clear();
  if (food.empty()) food = "fish";
  if (std::string e = pet.feed(food); !e.empty()) return WriteText(w, 400, e);
  if (ui.fed) ui.fed(foodNumber(food));
  json::Value s = pet.snapshot();
  reply(w, json::Map({{"food", food},
                      {"hunger", s["hunger"]},
                      {"mood", s["mood"]},
                      {"msg", "宠物吃掉了" + foodName(food)},
                      {"ok", true},
                      {"state", s["state"]},
                      {"state_text", s["state_text"]}}));
}

}  // namespace

void addRoutes(http::Server& s, Store& store, Pet& pet, const UiHooks& ui, int port) {
  s.Handle("/api/ai/schema", [port](const Request&, Response& w) { reply(w, aiSchemaDoc(port)); });
  s.Handle("/api/todos", [&store](const Request& r, Response& w) {
    if (r.method == "GET") return listTodos(store, r, w);
    if (r.method == "POST") return addTodo(store, r, w);
    WriteText(w, 405, "仅支持 GET/POST");
  });
  s.Handle("/api/todos/", [&store](const Request& r, Response& w) { oneTodo(store, r, w); });
  s.Handle("/api/toggle/", [&store](const Request& r, Response& w) { toggleTodo(store, r, w); });
  s.Handle("/api/stats", [&store](const Request& r, Response& w) {
    if (r.method != "GET") return WriteText(w, 405, "仅支持 GET");
    json::Value v = json::Value::object();
    for (const auto& [k, n] : store.Stats()) v[k] = n;
    reply(w, v);
  });
  s.Handle("/api/pet", [&pet](const Request& r, Response& w) {
    if (r.method != "GET") return WriteText(w, 405, "仅支持 GET");
    reply(w, pet.snapshot());
  });
  s.Handle("/api/pet/feed", [&pet, ui](const Request& r, Response& w) { feedPet(pet, ui, r, w); });
  auto showHide = [&pet, ui](bool on) {
    return [&pet, ui, on](const Request& r, Response& w) {
      if (r.method != "POST") return WriteText(w, 405, "仅支持 POST");
      if (on && ui.show) ui.show();
      if (!on && ui.hide) ui.hide();
      pet.setVisible(on);
      reply(w, json::Map({{"msg", on ? "宠物已显示" : "宠物已隐藏（托盘仍在）"}, {"ok", true}, {"visible", on}}));
    };
  };
  s.Handle("/api/pet/show", showHide(true));
  s.Handle("/api/pet/hide", showHide(false));
  s.Handle("/api/pet/", [](const Request&, Response& w) { WriteText(w, 404, "未知宠物接口（可用 feed / show / hide）"); });
  s.Handle("/api/remind/test", [ui](const Request& r, Response& w) {
    if (r.method != "POST") return WriteText(w, 405, "仅支持 POST");
    if (ui.remind) ui.remind({-1, "演示提醒：这是一条测试提醒", "演示 · 今天"});
    reply(w, json::Map({{"msg", "已触发演示提醒窗"}, {"ok", true}}));
  });
}

}  // namespace hx::todo
