#pragma once
// The machine-command client of the hub and hx-remind: `hxbox ai <action>
// [sub] --flag value …` turns into at most one request to the running
// program's control channel, whose answer is printed; `schema` prints the
// program's capability document without one. The exchange and the console
// are seams so tests can see every request. Each program puts these words in
// its own table (cmd/<exe>/actions.cpp) and runs them with dispatchAi.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/json.h"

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
  std::function<void(const std::string&)> writeLine;      // one text, the line end is added by the sink
  std::function<std::string(const std::string&)> getenv;  // "" when unset
};

// The real exchange (loopback HTTP), console and environment.
AiIO liveAiIO();

// Time-outs of one exchange. Opening a tool waits for the hub to start it and
// find its window (about 3 s, twice that for a row with two window classes),
// so such a request gets room for that instead of reporting "cannot connect".
inline constexpr int kAiTimeoutMs = 3000;
inline constexpr int kAiOpenTimeoutMs = 15000;

// Whose words: the hub's, or the standalone reminder program's (no salary
// clock and no tools).
enum class Edition { Hub, Remind };

// The program's capability document for a port (what `ai schema` prints).
using DocMaker = std::function<hx::json::Value(int port)>;

// The `ai` words of the edition with the document's command lines (rows of a
// command line alone are listed too); io null: documentation only, without
// runners (and without the document).
hx::Actions aiWordRows(const AiIO* io, Edition ed, DocMaker schema = {});

// Runs the row of words[0] among the rows; a missing or unknown word is
// answered with the words the rows name (an unknown one after the port flags
// are read, as every word reads them).
int dispatchAi(const hx::Actions& rows, const std::vector<std::string>& words, const AiIO& io);

// Printing forms: nested by two spaces, keys of maps sorted, HTML escaped.
std::string aiOutText(const hx::json::Value& v);
std::string aiFailText(const std::string& msg);

}  // namespace hx::remind
