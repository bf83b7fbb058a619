#pragma once
// The reply and request-body helpers that control-channel handlers share:
// the JSON reply, the body readers, the error status and the id in a path.
// Programs differ in small ways (status code or not, HTML escaping, indent,
// accepted methods, size limits, messages); those are options here, so there
// is one implementation of each helper.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::http {

struct JSONReply {
  int status = 0;          // 0: keep the reply's status (200 unless the handler set one)
  bool escapeHTML = true;  // <, > and & as \u003c, \u003e, \u0026
  int indent = 0;          // 0: compact; 2 where a program nests its replies
};

// Content-Type "application/json; charset=utf-8" (replacing any earlier
// value), the status when given, the value as one JSON document and one line
// feed.
void writeJSON(Response& w, const json::Value& v, const JSONReply& o = {});

// Fills a route's request record from the decoded body value. Returns false
// on a value of the wrong kind (set *err to say which when it can).
using Decoder = std::function<bool(const json::Value& v, std::string* err)>;

struct ReadReqOptions {
  bool allowPut = true;                                  // POST and PUT, or POST only
  size_t limit = 1 << 20;                                // bytes of the body looked at
  std::string methodMsg = "仅支持 POST/PUT";             // the 405 text
  std::string badBodyMsg = "参数错误：请求体应为 JSON";  // the 400 text
};

// The body reader of routes that take a JSON object: checks the method,
// decodes the first JSON value of at most `limit` bytes into the record.
// On false the plain-text reply (405 or 400) has been written. A body cut at
// the limit, an empty body, bad JSON, a value that is not an object (null
// decodes to nothing) and a field of the wrong kind all fail.
[[nodiscard]] bool readReq(Response& w, const Request& r, const Decoder& decode, const ReadReqOptions& o = {});

struct ReadJSONOptions {
  size_t limit = 0;        // 0: no limit of its own (the server's cap still holds)
  bool wholeBody = false;  // text after the first value is an error
};

// The body cap of channels that take whole documents or long path lists in
// one request: bodies are looked at up to 64 MiB (a longer one is cut there
// and fails to decode). Use it as the server's maxBody and as
// ReadJSONOptions::limit.
inline constexpr size_t kDocumentBodyLimit = size_t(64) << 20;

// Decodes the request body into the record without checking the method or
// the content type. Returns the decoder's message, empty on success.
Error readJSON(const Request& r, const Decoder& decode, const ReadJSONOptions& o = {});

// readJSON behind the POST-only check, for routes that answer errors their
// own way: fail(405, "仅支持 POST 请求") for another method, fail(400,
// "请求体不是合法 JSON: " + the decoder's message) for a body that does not
// decode. True when the body is in the record.
[[nodiscard]] bool readPostJSON(const Request& r, const Decoder& decode, const ReadJSONOptions& o,
                                const std::function<void(int status, const std::string& msg)>& fail);

// The folder browser of the tools' pages (any method): without the query
// parameter `path` the existing drive roots ({"drives":[...],"ok":true}),
// else the folder's sub-folders and files ({"dirs","files","ok","parent",
// "path"}; an empty list is null; files carry name, size and the local
// "YYYY-MM-DD HH:MM" time). 400 with the failure object for a path that is not
// a folder or cannot be read.
struct BrowseOptions {
  bool failOk = true;  // the failure object carries "ok": false beside "error"
};
void apiBrowseWith(const Request& r, Response& w, const BrowseOptions& o);
void apiBrowse(const Request& r, Response& w);
// The image compressor's and archiver's form: a failure carries only "error".
void apiBrowseErrorOnly(const Request& r, Response& w);

// 404 when the error text says something does not exist, else 400 (also for
// an empty text).
int statusForErr(std::string_view errText);

struct PathIDOptions {
  bool rejectSlash = true;   // a "/" in the rest answers badPathMsg
  bool positiveOnly = true;  // 0 and negative ids answer badIDMsg
  std::string badPathMsg = "路径无效: ";
  std::string badIDMsg = "提醒编号无效: ";
};

// The decimal id that follows `prefix` in the request path. On failure the
// 400 reply ("<msg>" + the rest quoted as Go's %q) has been written and the
// result is empty.
[[nodiscard]] std::optional<int64_t> pathID(Response& w, const Request& r, std::string_view prefix,
                                            const PathIDOptions& o = {});

}  // namespace hx::http
