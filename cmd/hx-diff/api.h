#pragma once
// hx-diff's faces for scripts and agents: one request handler that every
// comparison goes through, the control channel's routes, the capability
// document and the `ai` machine commands. No window here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diffcore.h"
#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "frame/program.h"

namespace hx::diff {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫文本比对";
inline constexpr int kDefaultPort = ids::hxDiff.defaultPort;
inline constexpr int64_t kDefaultMaxRows = 5000;
inline constexpr size_t kMaxBody = size_t(64) << 20;

struct diffRequest {
  std::string AText, BText, AFile, BFile;
  bool IgnoreWS = false, IgnoreBlank = false, Truncate = false;
  int64_t MaxRows = 0;
};

struct diffResult {
  bool OK = false;
  DiffStat Stat;
  int64_t TotalRows = 0;
  std::vector<RowView> Rows;                                         // point into texts
  std::shared_ptr<const std::pair<std::string, std::string>> texts;  // the two texts compared
  bool Truncated = false;
  bool LinesTruncated = false;
  std::string EncodingA, EncodingB;  // left out of the JSON when empty
};

// Fills the request from a decoded body; false on a value of the wrong kind.
[[nodiscard]] bool decodeRequest(const json::Value& v, diffRequest* r, std::string* err);
// The comparison; its failure's words (the result then empty).
Error runDiff(const diffRequest& req, diffResult* out);

json::Value statJSON(const DiffStat& s);
json::Value rowsJSON(const std::vector<RowView>& rows, size_t count);
json::Value resultJSON(const diffResult& r);
// resultJSON written compactly with <, > and & escaped, and a line feed:
// the same bytes, made without building the value (replies carry up to
// thousands of rows).
std::string resultBytes(const diffResult& r);
json::Value aiSchema(int port);

// The channel's state line for the window.
void setHTTPInfo(const std::string& s);
std::string getHTTPInfo();

// The table's handlers: the diff route (both paths) and the `ai` runners,
// given the words after the action word.
void apiDiff(const http::Request& r, http::Response& w);
int aiDiffCmd(const std::vector<std::string>& rest);
int aiStatCmd(const std::vector<std::string>& rest);

void registerRoutes(http::Server& s);

// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::diff
