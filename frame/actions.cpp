/*
 * Turns one table of rows into server routes, `ai` dispatch and the capability document. Routes
 * and endpoints follow the table's order, while command lines and word lists go through a sorted
 * list of row pointers. For the document, rows become RouteDocs, then JSON endpoints, and are
 * joined with the command lines under one head. Only AddAiWords changes a table, so rows must be
 * complete before they are registered or dispatched.
 */
#include "frame/actions.h"

#include <algorithm>
#include <memory>
#include <set>

namespace hx {
namespace {

// The result points into rows, so it holds only while that vector is neither changed nor
// destroyed. A row may have a word without a command line or the reverse, hence the two
// selections.
std::vector<const Action*> cliRows(const Actions& rows, bool wordsOnly) {
  std::vector<const Action*> out;
  for (const Action& a : rows)
    if (wordsOnly ? a.word != nullptr : !a.cli.empty()) out.push_back(&a);
  std::stable_sort(out.begin(), out.end(), [](const Action* x, const Action* y) { return x->cliAt < y->cliAt; });
  return out;
}

}  // namespace

std::set<std::string> ChangingPaths(const Actions& rows) {
  std::set<std::string> out;
  for (const Action& a : rows) {
    // Undocumented rows are not skipped, so a hidden POST route counts as changing too.
    if (!a.path || !a.method || std::string_view(a.method) == "GET") continue;
    std::string p = a.path;
    if (size_t place = p.find('{'); place != std::string::npos) p.resize(place);
    out.insert(std::move(p));
  }
  return out;
}

void AddRoutes(http::Server& s, const Actions& rows) {
  const std::set<std::string> changing = ChangingPaths(rows);
  for (const Action& a : rows) {
    if (!a.path) continue;
    http::RouteOptions o = a.options;
    if (changing.count(a.path)) o.changes = true;
    if (a.fixed) {
      // The handler outlives this loop, so it shares ownership of the reply. Each request gets its
      // own copy, and a row with both fixed and route is served by fixed alone.
      auto reply = std::make_shared<http::Response>();
      a.fixed(*reply);
      s.Handle(
          a.path, [reply](const http::Request&, http::Response& w) { w = *reply; }, o);
      continue;
    }
    // A row with a path but no handler registers nothing and can still appear in the document.
    if (a.route) s.Handle(a.path, a.route, o);
  }
}

int RunAi(const Actions& rows, const AiDispatch& d, const std::vector<std::string>& args) {
  if (args.empty()) return d.missing();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // The first match in table order wins, whatever its cliAt. A word whose row has no runner is
  // passed over and can end in d.unknown.
  for (const Action& a : rows)
    if (a.word && a.ai && args[0] == a.word) return a.ai(rest);
  return d.unknown(args[0], rest);
}

std::vector<std::string> AiWords(const Actions& rows) {
  std::vector<std::string> out;
  for (const Action* a : cliRows(rows, true)) out.push_back(a->word);
  return out;
}

std::string AiWordsJoined(const Actions& rows, std::string_view sep) {
  std::string out;
  for (const std::string& w : AiWords(rows)) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

// base and path are joined as they stand, so the slash between them must come from one of the two.
// A GET example ignores the body.
ExampleMaker CurlExamples(std::string base, CurlForm form, std::string (*quote)(std::string_view)) {
  return [base = std::move(base), form, quote](std::string_view method, std::string_view path, std::string_view body) {
    const std::string url = base + std::string(path);
    if (method == "GET") return "curl.exe " + url;
    const std::string head = "curl.exe -X " + std::string(method);
    const std::string json = " -H \"Content-Type: application/json\" -d " + quote(body);
    switch (form) {
      case CurlForm::HeaderBodyUrl: return head + json + " " + url;
      case CurlForm::UrlHeaderBody: return head + " " + url + json;
      case CurlForm::BodyUrl: break;
    }
    return head + " -d " + quote(body) + " " + url;
  };
}

void AddAiWords(Actions& rows, std::initializer_list<AiWordLine> words,
                const std::function<int(const std::string& word, const std::vector<std::string>& rest)>& run,
                int cliAt) {
  for (const AiWordLine& w : words) {
    Action a;
    // cliAt counts up per word: starting at 5, three words get 5, 6 and 7. a.word keeps just the
    // pointer, so its text must outlive the table, while the runner below owns copies of the word
    // and of run.
    a.word = w.word, a.cli = w.cli, a.cliDesc = w.desc, a.cliAt = cliAt++;
    a.ai = [run, word = std::string(w.word)](const std::vector<std::string>& rest) { return run(word, rest); };
    rows.push_back(std::move(a));
  }
}

std::vector<RouteDoc> RouteDocsOf(const Actions& rows, const ExampleMaker& example) {
  std::vector<RouteDoc> out;
  for (const Action& a : rows) {
    if (!a.path || a.undocumented) continue;
    // The row's own example comes first, then the maker's, then "". An empty maker is tested
    // because calling an empty std::function throws; when one is used, the row's method must not
    // be null.
    std::string ex = !a.example.empty() ? a.example : example ? example(a.method, a.path, a.body) : std::string();
    out.push_back({a.method, a.path, a.desc, a.params, std::move(ex)});
  }
  return out;
}

json::Value EndpointsOf(const Actions& rows, const ExampleMaker& example, const DocForm& form) {
  return routeDocs(RouteDocsOf(rows, example), form);
}

json::Value EntriesOf(const Actions& rows, const std::function<json::Value(const Action&)>& entry) {
  json::Value list = json::Value::array();
  for (const Action& a : rows)
    if (a.path && !a.undocumented) list.push_back(entry(a));
  return list;
}

json::Value CliOf(const Actions& rows) {
  DocParams lines;
  // Rows are picked by cli text, not by word, so a line without an `ai` word is listed too.
  for (const Action* a : cliRows(rows, false)) lines.emplace_back(a->cli, a->cliDesc);
  return cliDocs(lines);
}

std::vector<std::string> PathsOf(const Actions& rows) {
  std::vector<std::string> out;
  // Unlike EntriesOf, this includes undocumented routes.
  for (const Action& a : rows)
    if (a.path) out.push_back(a.path);
  return out;
}

Action SchemaRow(const char* desc, std::string cli, const char* cliDesc, int cliAt) {
  Action a;
  a.path = "/api/ai/schema", a.desc = desc;
  // Without a cli the word stays null, so `ai schema` cannot match this row, and cliDesc and cliAt
  // are ignored.
  if (!cli.empty()) a.word = "schema", a.cli = std::move(cli), a.cliDesc = cliDesc, a.cliAt = cliAt;
  return a;
}

// doc runs at each call rather than here, so whatever it captures must still be valid when the
// word is run.
std::function<int(const std::vector<std::string>&)> PrintsDoc(std::function<json::Value()> doc) {
  return [doc = std::move(doc)](const std::vector<std::string>&) {
    aiOut(doc());
    return 0;
  };
}

Action BrowseRow(std::string_view base, std::function<void(const http::Request&, http::Response&)> route) {
  Action a;
  a.path = "/api/browse", a.desc = "浏览本机目录/文件列表（供界面选择路径）；不带 path 返回盘符列表";
  a.params = {{"path", "目录路径（GET 查询参数，可省略）"}};
  a.example = "curl.exe \"" + std::string(base) + "/api/browse?path=D:/\"";
  a.route = std::move(route);
  return a;
}

int AiMain(const Actions& rows, const AiEntry& e, const std::vector<std::string>& args) {
  if (e.stdoutSetup) aiStdoutSetup();
  // The form is set before dispatch because the runners' results and the failure texts are printed
  // in it.
  SetAiForm(e.form);
  return RunAi(rows, e.dispatch, args);
}

AiDispatch UsualAiTexts(std::string_view words, std::string_view unknownWords) {
  AiDispatch d;
  d.missing = [missing = "缺少子命令，可用: " + std::string(words)] { return AiFailText(missing); };
  // Both texts are copied into the lambdas, since the views passed in may be gone by the time the
  // dispatch is used.
  d.unknown = [list = std::string(unknownWords.empty() ? words : unknownWords)](const std::string& word,
                                                                                const std::vector<std::string>&) {
    return AiFailText("未知子命令: " + word + "（可用: " + list + "）");
  };
  return d;
}

AiDispatch BarAiTexts(const std::vector<std::string>& words) {
  std::string barred, spaced;
  for (const std::string& w : words) {
    barred += (barred.empty() ? "" : " | ") + w;
    spaced += (spaced.empty() ? "" : " ") + w;
  }
  AiDispatch d;
  d.missing = [missing = "缺少子命令：" + barred] { return AiFailText(missing); };
  d.unknown = [spaced](const std::string& word, const std::vector<std::string>&) {
    return AiFailText("未知子命令: " + word + "（可用：" + spaced + "）");
  };
  return d;
}

json::Value CapabilityDoc(const DocHead& head, json::Value endpoints, json::Value cli, DocExtra extra) {
  json::Value doc = json::Value::object();
  if (!head.app.empty()) doc["app"] = head.app;
  if (!head.exe.empty()) doc["exe"] = head.exe;
  // The test is whether a port was set, so a port of 0 is still written, unlike the empty strings
  // around it.
  if (head.port) doc["port"] = *head.port;
  if (!head.version.empty()) doc["version"] = head.version;
  if (!head.desc.empty()) doc["desc"] = head.desc;
  if (!endpoints.is_null()) doc["endpoints"] = std::move(endpoints);
  if (!cli.is_null()) doc["cli"] = std::move(cli);
  for (auto& [key, value] : extra) doc[key] = std::move(value);
  return head.order == DocOrder::Alphabetical ? json::SortedKeys(std::move(doc)) : doc;
}

json::Value CapabilityDoc(const DocHead& head, const Actions& rows, const ExampleMaker& example, const DocForm& form,
                          DocExtra extra) {
  return CapabilityDoc(head, EndpointsOf(rows, example, form), CliOf(rows), std::move(extra));
}

}  // namespace hx
