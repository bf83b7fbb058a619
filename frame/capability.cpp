/*
 * Builds the JSON arrays that describe routes and command lines, and quotes a body for use on a
 * command line. Entries keep the order of the input; only the parameters within a route are
 * sorted.
 */
#include "frame/capability.h"

#include <algorithm>

namespace hx {

json::Value routeDocs(const std::vector<RouteDoc>& routes, const DocForm& form) {
  json::Value list = json::Value::array();
  for (const RouteDoc& r : routes) {
    json::Value e = json::Value::object();
    e["method"] = r.method;
    e["path"] = r.path;
    e["desc"] = r.desc;
    if (!r.params.empty() || form.emptyParams) {
      // Sorted in a copy, so the caller's record keeps its declared order.
      DocParams sorted = r.params;
      std::sort(sorted.begin(), sorted.end());
      json::Value p = json::Value::object();
      for (const auto& [k, v] : sorted) p[k] = v;
      e["params"] = std::move(p);
    }
    e["example"] = r.example;
    list.push_back(form.sortedKeys ? json::SortedKeys(std::move(e)) : std::move(e));
  }
  return list;
}

json::Value cliDocs(const DocParams& lines) {
  json::Value cli = json::Value::array();
  for (const auto& [cmd, desc] : lines) {
    json::Value c = json::Value::object();
    c["cmd"] = cmd;
    c["desc"] = desc;
    cli.push_back(std::move(c));
  }
  return cli;
}

// For example, {"a":1} becomes "{\"a\":1}".
std::string cmdQuoted(std::string_view body) {
  std::string out = "\"";
  for (char c : body) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace hx
