// The control channel's route handlers; the table of actions names their
// paths and methods.
#include "channel.h"

#include <memory>
#include <optional>

#include "actions.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::todo {

namespace {

using http::Request;
using http::Response;
using http::WriteText;

void reply(Response& w, const json::Value& v) { http::writeJSON(w, v); }

// One set for oneTodo and toggleTodo, so both word a bad id the same way.
const http::PathIDOptions kTodoID{.rejectSlash = false, .positiveOnly = false, .badIDMsg = "待办编号无效: "};

// Keeps "no tags given" apart from "no tags wanted": a missing or null member leaves out unset and
// returns true, while [] sets it to an empty list. False, for a value that does not decode, makes
// the caller's whole decode fail.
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
  if (view != "inbox" && view != "today" && view != "done")
    return WriteText(w, 400, "view 仅支持 inbox / today / done");
  json::Value todos = json::Value::array();
  for (const Todo& t : store.List(view, r.QueryParam("q"))) todos.push_back(todoJSON(t));
  size_t n = todos.size();
  reply(w, json::Map({{"count", n}, {"ok", true}, {"todos", std::move(todos)}, {"view", view}}));
}

void addTodo(Store& store, const Request& r, Response& w) {
  std::string title, note, priority, due;
  bool today = false;
  std::vector<std::string> tags;
  // The && chain stops at the first member that does not decode, and the false then ends the
  // handler before the store is touched, so locals already filled are simply dropped.
  auto decode = [&](const json::Value& v, std::string*) {
    return json::Get(v, "title", title) && json::Get(v, "note", note) && json::Get(v, "priority", priority) &&
           json::Get(v, "due", due) && json::Get(v, "today", today) && json::Get(v, "tags", tags);
  };
  // A false return ends the handler with nothing more written: the response stays as readReq left
  // it.
  if (!http::readReq(w, r, decode)) return;
  Todo t;
  if (std::string e = store.Add(title, note, priority, due, today, tags, &t); !e.empty()) return WriteText(w, 400, e);
  reply(w, json::Map({{"msg", "已添加待办"}, {"ok", true}, {"todo", todoJSON(t)}}));
}

// The id is read before the method is looked at, so a bad id ends the request with what pathID
// left in the response, even on a method that would otherwise get 405.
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
    // original_index counts from 0, so the third to-do has 2; the trash window shows the same
    // number plus one.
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

// Flips the state, so a second call undoes the first; t comes back with the new state, which picks
// the message.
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
  // A missing body, one that does not decode and an empty food name end up here alike and feed
  // fish.
  if (food.empty()) food = "fish";
  // A refusal ends here, so the eating animation below is played only for food the pet record
  // took.
  if (std::string e = pet.feed(food); !e.empty()) return WriteText(w, 400, e);
  if (ui.fed) ui.fed(foodNumber(food));
  // Taken once and after the feeding, so the four values in the reply belong to the same moment
  // and not to the time before it.
  json::Value s = pet.snapshot();
  reply(w, json::Map({{"food", food},
                      {"hunger", s["hunger"]},
                      {"mood", s["mood"]},
                      {"msg", "宠物吃掉了" + foodName(food)},
                      {"ok", true},
                      {"state", s["state"]},
                      {"state_text", s["state_text"]}}));
}

// Either hook may be empty; the record is set and the reply sent all the same, so visible tells
// what was asked for and does not wait for the window.
void showPet(const TodoDeps& d, bool on, const Request& r, Response& w) {
  if (r.method != "POST") return WriteText(w, 405, "仅支持 POST");
  if (on && d.ui.show) d.ui.show();
  if (!on && d.ui.hide) d.ui.hide();
  d.pet->setVisible(on);
  reply(w, json::Map({{"msg", on ? "宠物已显示" : "宠物已隐藏（托盘仍在）"}, {"ok", true}, {"visible", on}}));
}

}  // namespace

void apiTodos(const TodoDeps& d, const Request& r, Response& w) {
  if (r.method == "GET") return listTodos(*d.store, r, w);
  if (r.method == "POST") return addTodo(*d.store, r, w);
  WriteText(w, 405, "仅支持 GET/POST");
}

void apiTodo(const TodoDeps& d, const Request& r, Response& w) { oneTodo(*d.store, r, w); }

void apiToggle(const TodoDeps& d, const Request& r, Response& w) { toggleTodo(*d.store, r, w); }

void apiStats(const TodoDeps& d, const Request& r, Response& w) {
  if (r.method != "GET") return WriteText(w, 405, "仅支持 GET");
  json::Value v = json::Value::object();
  for (const auto& [k, n] : d.store->Stats()) v[k] = n;
  reply(w, v);
}

void apiPet(const TodoDeps& d, const Request& r, Response& w) {
  if (r.method != "GET") return WriteText(w, 405, "仅支持 GET");
  reply(w, d.pet->snapshot());
}

void apiFeed(const TodoDeps& d, const Request& r, Response& w) { feedPet(*d.pet, d.ui, r, w); }

void apiPetShow(const TodoDeps& d, const Request& r, Response& w) { showPet(d, true, r, w); }

void apiPetHide(const TodoDeps& d, const Request& r, Response& w) { showPet(d, false, r, w); }

// Answers 404 whatever the method, without touching the pet or the windows.
void apiPetOther(const TodoDeps&, const Request&, Response& w) {
  WriteText(w, 404, "未知宠物接口（可用 feed / show / hide）");
}

void apiRemindTest(const TodoDeps& d, const Request& r, Response& w) {
  if (r.method != "POST") return WriteText(w, 405, "仅支持 POST");
  // Built from fixed text, with no to-do read or stored; with no hook set the reply is the same.
  if (d.ui.remind) d.ui.remind({-1, "演示提醒：这是一条测试提醒", "演示 · 今天"});
  reply(w, json::Map({{"msg", "已触发演示提醒窗"}, {"ok", true}}));
}

// The same aiSchema that sendAi prints, so for one port the channel and the command describe the
// program alike.
void writeSchema(Response& w, int port) { reply(w, aiSchema(port)); }

}  // namespace hx::todo
