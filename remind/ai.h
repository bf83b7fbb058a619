#pragma once
// The hub's machine-command client: `hxbox ai <action> [sub] --flag value …`
// turns into at most one request to the running hub's control channel, whose
// answer is printed; `schema` prints the capability document without one.
// The exchange and the console are seams so tests can see every request.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/json.h"
#include "remind/schema.h"

namespace hx::remind {

struct AiReply {
  bool ok = false;  // a reply arrived
  int status = 0;
  std::string body;
};

struct AiIO {
  // One exchange with 127.0.0.1:port; body null → no body and no content type.
  std::function<AiReply(int port, const std::string& method, const std::string& route, const std::string* body,
                        int timeoutMs)>
      http;
  std::function<void(const std::string&)> writeLine;        // one text, the line end is added by the sink
  std::function<std::string(const std::string&)> getenv;  // "" when unset
};

// The real exchange (loopback HTTP), console and environment.
AiIO liveAiIO();

// Time-outs of one exchange. Opening a tool waits for the hub to start it and
// find its window (about 3 s, twice that for a row with two window classes),
// so such a request gets room for that instead of reporting "cannot connect".
inline constexpr int kAiTimeoutMs = 3000;
inline constexpr int kAiOpenTimeoutMs = 15000;

// The standalone reminder program's edition has no salary and no tools
// actions and prints its own document; the rest is the same client.
int runAI(const std::vector<std::string>& words, const AiIO& io, Edition ed = Edition::Hub);

// The `ai` words of the edition's table with the document's command lines
// (rows of a command line alone are listed too); io null: documentation only.
hx::Actions aiWordRows(const AiIO* io, Edition ed);

// Printing forms: nested by two spaces, keys of maps sorted, HTML escaped.
std::string aiOutText(const hx::json::Value& v);
std::string aiFailText(const std::string& msg);

}  // namespace hx::remind
