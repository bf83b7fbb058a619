#pragma once
// The hub's capability document: what it is, the routes of its control channel
// with a ready command line each, its `ai` command lines and the tools a
// machine caller can reach.
#include <string>
#include <vector>

#include "frame/json.h"

namespace hx::remind {

struct AiToolDoc {
  std::string id, name, exe;
  int port = 0;
  std::string desc;
  bool hasCLI = false;
  std::string schema;
  std::vector<std::string> examples;
};

// Whose document and machine commands: the hub's, or the standalone reminder
// program's (no tools and no salary clock).
enum class Edition { Hub, Remind };

std::vector<AiToolDoc> aiToolsDocs();
// The document for `port`, as a record (keys in declared order).
hx::json::Value aiSchema(int port, Edition ed = Edition::Hub);

}  // namespace hx::remind
