#pragma once
// The capability document's building blocks, the same for every program:
// one entry per control-channel route and one per `ai` command line. Programs
// differ in the order of an entry's keys (as declared in the record, or
// sorted as in a map) and in whether a route without parameters still shows
// an empty "params"; those are the form's options.
#include <string>
#include <utility>
#include <vector>

#include "frame/json.h"

namespace hx {

using DocParams = std::vector<std::pair<std::string, std::string>>;

struct RouteDoc {
  std::string method, path, desc;
  DocParams params;     // shown with their keys sorted
  std::string example;  // a ready command line
};

struct DocForm {
  bool sortedKeys = false;  // false: method, path, desc, params, example
  bool emptyParams = true;  // a route without parameters shows "params": {}
};

json::Value routeDocs(const std::vector<RouteDoc>& routes, const DocForm& form);
// [{"cmd": ..., "desc": ...}, ...]
json::Value cliDocs(const DocParams& lines);

// A command line a person can paste into cmd.exe: the JSON body in double
// quotes with every inner double quote escaped by a backslash.
std::string cmdQuoted(std::string_view body);

}  // namespace hx
