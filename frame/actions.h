#pragma once
// The one table in which a program declares what it does for scripts and
// agents: each row is a control-channel route, an `ai` word or both, with
// what the capability document says of it. The channel's routes, the `ai`
// dispatch and the document's "endpoints" and "cli" lists are all read from
// the rows, so an action is written once.
//
// What differs between programs stays data: the order of the document's
// other keys and its entries' form (DocForm), the example each route shows,
// the texts for a missing or unknown `ai` word, and the order of the command
// lines (which need not follow the routes').
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx {

struct Action {
  // `ai` word; nullptr: the row has no machine command.
  const char* word = nullptr;
  // Route; nullptr: `ai` only (or a command line the document lists alone).
  const char* method = "GET";
  const char* path = nullptr;
  const char* desc = "";
  DocParams params;
  // The document's example for the route: given whole, or (when empty) made
  // from the body by the table's example maker.
  std::string example;
  const char* body = "";
  // A route the channel serves but the document leaves out.
  bool undocumented = false;
  http::RouteOptions options;  // a streaming route's
  // The document's command line for the row and its text; "" when none.
  std::string cli;
  std::string cliDesc;
  int cliAt = 0;  // place among the command lines (stable: equal places keep the rows' order)

  // The `ai` runner, given the words after the action word.
  std::function<int(const std::vector<std::string>& rest)> ai;
  // The route's handler.
  std::function<void(const http::Request&, http::Response&)> route;
  // A reply that depends on nothing but what the channel was started with:
  // written once when the routes are added and copied out per request (in
  // place of route).
  std::function<void(http::Response&)> fixed;
};

using Actions = std::vector<Action>;

// The routes the rows document with a method other than GET: they write or
// change something whatever method reaches them (many answer any method). A
// documented "{id}" place names the prefix route it is served under
// ("/api/todos/{id}" → "/api/todos/").
std::set<std::string> ChangingPaths(const Actions& rows);
// Every routed row's handler on the server (a fixed reply made once), with
// RouteOptions::changes set on the changing paths.
void AddRoutes(http::Server& s, const Actions& rows);

// What the dispatch does when no word or an unknown word comes (most
// programs print a text; a few check the flags first, so the words after
// the unknown one come along); each returns the process's exit code.
struct AiDispatch {
  std::function<int()> missing;
  std::function<int(const std::string& word, const std::vector<std::string>& rest)> unknown;
};
// Runs the row whose word is args[0] with the rest of the words.
int RunAi(const Actions& rows, const AiDispatch& d, const std::vector<std::string>& args);

// The `ai` words in command-line order (cliAt, then the rows' order).
std::vector<std::string> AiWords(const Actions& rows);
std::string AiWordsJoined(const Actions& rows, std::string_view sep);

// The document's entries. example: builds a route's example from its method,
// path and body when the row gives none.
using ExampleMaker = std::function<std::string(std::string_view method, std::string_view path, std::string_view body)>;
// The curl.exe command lines most documents show: "curl.exe URL" for a GET,
// and for a body the JSON quoted for cmd.exe, placed as the form says.
enum class CurlForm {
  HeaderBodyUrl,  // curl.exe -X POST -H "Content-Type: application/json" -d BODY URL
  UrlHeaderBody,  // curl.exe -X POST URL -H "Content-Type: application/json" -d BODY
  BodyUrl,        // curl.exe -X POST -d BODY URL
};
ExampleMaker CurlExamples(std::string base, CurlForm form, std::string (*quote)(std::string_view) = cmdQuoted);

// Rows for `ai` words that one runner serves (it is given the word and the
// words after it), each with its command line, in the given order from cliAt.
struct AiWordLine {
  const char* word;
  const char* cli;
  const char* desc;
};
void AddAiWords(Actions& rows, std::initializer_list<AiWordLine> words,
                const std::function<int(const std::string& word, const std::vector<std::string>& rest)>& run,
                int cliAt = 0);

std::vector<RouteDoc> RouteDocsOf(const Actions& rows, const ExampleMaker& example);
json::Value EndpointsOf(const Actions& rows, const ExampleMaker& example, const DocForm& form);
// For a document whose entries have a shape of their own: one entry per
// documented route, in the table's order, made by the program.
json::Value EntriesOf(const Actions& rows, const std::function<json::Value(const Action&)>& entry);
// [{"cmd": ..., "desc": ...}, ...] of the rows with a command line, in cliAt order.
json::Value CliOf(const Actions& rows);
// The routed paths in the table's order (status replies list them).
std::vector<std::string> PathsOf(const Actions& rows);

// ---- the capability document ----

// The document's head: the keys every program's document starts with, each
// left out while unset. Record order writes app, exe, port, version, desc,
// "endpoints", "cli" and then the program's own keys as given; alphabetical
// order sorts every key of the document (the documents made as a map).
enum class DocOrder { Record, Alphabetical };
struct DocHead {
  std::string app;
  std::string exe;
  std::optional<int> port;
  std::string version;
  std::string desc;
  DocOrder order = DocOrder::Record;
};
// Keys a program adds after its entries and command lines, in its order.
using DocExtra = std::vector<std::pair<std::string, json::Value>>;

// The whole document from its parts: entries and command lines as the
// program made them (a null value leaves its key out).
json::Value CapabilityDoc(const DocHead& head, json::Value endpoints, json::Value cli, DocExtra extra = {});
// The usual document of a table: its entries in the given form with the
// maker's examples, and its command lines.
json::Value CapabilityDoc(const DocHead& head, const Actions& rows, const ExampleMaker& example, const DocForm& form,
                          DocExtra extra = {});

// ---- the rows most tables share ----

// What the capability document's own row says of it, and of its command line.
inline constexpr const char* kSchemaDesc = "机器可读能力清单（本 JSON）";
inline constexpr const char* kSchemaDescShort = "本能力清单（JSON）";
inline constexpr const char* kSchemaCliDesc = "输出能力清单 JSON";
inline constexpr const char* kSchemaCliDescShort = "输出本能力清单";
// GET /api/ai/schema, the document itself; with a command line also the
// `ai schema` word, listed at cliAt. The program adds its reply (route or
// fixed) and the word's runner.
Action SchemaRow(const char* desc, std::string cli = "", const char* cliDesc = kSchemaCliDesc, int cliAt = 0);
// An `ai` runner that prints the document doc() makes (the words after it
// are not read).
std::function<int(const std::vector<std::string>&)> PrintsDoc(std::function<json::Value()> doc);

// GET /api/browse, the windows' path picker: its text, its one parameter and
// an example against base ("http://127.0.0.1:port").
Action BrowseRow(std::string_view base, std::function<void(const http::Request&, http::Response&)> route);

// The `ai` entry of a program its table runs: standard output readied when
// asked, the form set, then the word run, a missing or unknown one answered
// by the dispatch.
struct AiEntry {
  AiForm form;
  bool stdoutSetup = false;
  AiDispatch dispatch;
};
int AiMain(const Actions& rows, const AiEntry& e, const std::vector<std::string>& args);
// The usual answers: "缺少子命令，可用: W" and "未知子命令: <word>（可用: W）"
// for the list W of words (the unknown word's list, when it differs, given
// apart).
AiDispatch UsualAiTexts(std::string_view words, std::string_view unknownWords = {});
// The toolbox's answers: "缺少子命令：a | b" and "未知子命令: <word>（可用：a b）".
AiDispatch BarAiTexts(const std::vector<std::string>& words);

}  // namespace hx
