#pragma once
// hx-todo's one table of actions: each row a route, an `ai` word or both,
// with its text for the capability document; and the handlers the rows name.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel.h"
#include "frame/actions.h"
#include "frame/ai.h"

namespace hx::todo {

// What the routes reach: the store and the pet through their own locks, the
// windows through the hooks.
struct TodoDeps {
  Store* store = nullptr;
  Pet* pet = nullptr;
  UiHooks ui;
};

// What an `ai` word made of its flags (a request or a refusal) is handed to,
// with the words after it; the exit code.
using AiSend = std::function<int(AiRequest r, const std::vector<std::string>& rest)>;

// In the document's order. deps: the routes' (null for the document and the
// `ai` dispatch); port: the channel's; send: where the `ai` words' requests go.
Actions todoActions(std::shared_ptr<const TodoDeps> deps, int port, const AiSend& send);
// Runs the word's row (words: the action and its flags); a missing or unknown
// word is a refusal handed to send.
int dispatchAi(const std::vector<std::string>& words, const AiSend& send);
// The request made, or the refusal, sent to the channel and its reply
// printed (ai.cpp).
int sendAi(const AiRequest& r, const std::vector<std::string>& rest, const AiIO& io);

// The routes (channel.cpp).
void apiTodos(const TodoDeps& d, const http::Request& r, http::Response& w);  // GET lists, POST adds
void apiTodo(const TodoDeps& d, const http::Request& r, http::Response& w);   // PUT /api/todos/{id}, DELETE
void apiToggle(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiStats(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiPet(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiFeed(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiPetShow(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiPetHide(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiPetOther(const TodoDeps& d, const http::Request& r, http::Response& w);
void apiRemindTest(const TodoDeps& d, const http::Request& r, http::Response& w);
void writeSchema(http::Response& w, int port);

// The `ai` words' requests made of their flags (ai.cpp).
AiRequest aiAdd(const AiFlags& f);
AiRequest aiList(const AiFlags& f);
AiRequest aiDone(const AiFlags& f);
AiRequest aiUndone(const AiFlags& f);
AiRequest aiEdit(const AiFlags& f);
AiRequest aiDel(const AiFlags& f);
AiRequest aiFeed(const AiFlags& f);

}  // namespace hx::todo
